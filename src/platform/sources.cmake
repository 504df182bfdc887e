# Sources of src/platform: core (no Qt) and Qt program.
