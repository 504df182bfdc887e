// SPDX-License-Identifier: GPL-3.0-or-later
// One pool of worker threads for the whole program, shared by all code that
// splits its work; Bands.h cuts that work into bands.
//
// The threads a piece of work may use follow the process's CPU affinity, so
// a job pinned to two cores uses two; the environment variable
// TESSORAL_THREADS caps the count, and 1 runs everything on the calling
// thread alone. Work is split only above a size where threads pay.
#pragma once

#include <cstddef>

namespace tessoral::threads {

// The threads an operation may use: the CPUs of the process's affinity,
// capped by TESSORAL_THREADS; at least 1.
int Available();

// The threads for an operation on `work` units (pixels, rows) that pays
// from `minimum` units on: 1 below it, else Available().
int For(std::size_t work, std::size_t minimum);

// The same for an operation that keeps at most `most` threads busy: 1 below
// the minimum or when `most` is below 2, else Available() up to `most`.
int For(std::size_t work, std::size_t minimum, int most);

// The most threads the pool runs, the caller's included.
inline constexpr int kMaxThreads = 256;

// Runs task(0) to task(tasks - 1) on up to `threads` threads, the caller's
// among them, and returns when every task has returned. The tasks start in
// increasing order, and a thread takes a new one only when its last has
// returned: a task may wait for an earlier one, never for a later one. A
// call from inside a task, or while another thread's call runs, runs its
// tasks in order on the calling thread. When a task throws, no task that
// has not started yet is started, and the call throws the first exception
// once every started task has returned (a task that waits for an earlier
// one must then not wait for one that threw). Nothing is allocated through
// operator new: the workers are started once, the first time they are
// wanted, and live as long as the process, with the asynchronous signals
// blocked (parallel/Signals.h). A call wakes only the workers it uses, and
// gives up on those that have not woken by the time its tasks are taken.
void RunTasks(int tasks, int threads, void (*run)(void* context, int task), void* context);

template <class Task>
void Run(int tasks, int threads, Task&& task) {
    RunTasks(tasks, threads, [](void* context, int t) { (*static_cast<Task*>(context))(t); },
             const_cast<void*>(static_cast<const void*>(&task)));
}

// For tests and benchmarks: `count` threads (0 goes back to Available())
// and, with `everySize`, splitting at every size, however small, on all of
// them.
void Override(int count, bool everySize);

}  // namespace tessoral::threads
