// Defines one global int, initialized to zero, in this translation unit.
int kestrova_placeholder_foundation_ui = 0;
