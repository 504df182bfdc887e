// SPDX-License-Identifier: GPL-3.0-or-later
// TESSORAL_UNDER_ASAN is 1 in a build with the address sanitizer, whose
// shadow memory makes address-space limits meaningless; tests of memory
// bounds under such a limit skip themselves there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TESSORAL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSORAL_UNDER_ASAN 1
#endif
#endif
