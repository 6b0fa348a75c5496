// Defines one zero-valued global integer and nothing else.
int kestrova_placeholder_foundation = 0;
