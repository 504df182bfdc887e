# Sources of src/view: core (no Qt) and Qt program.
