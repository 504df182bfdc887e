# Sources of src/resources: core (no Qt) and Qt program.
