// Defines one global int set to zero; nothing else is here.
int kestrova_placeholder_engine = 0;
