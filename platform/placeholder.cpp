// Defines one global int, set to zero, that nothing here reads.
int kestrova_placeholder_platform = 0;
