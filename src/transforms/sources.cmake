# Sources of src/transforms: core (no Qt) and Qt program.
