# Sources of src/ops: core (no Qt) and Qt program.
