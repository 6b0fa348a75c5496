// Defines one integer global initialised to zero; nothing here reads it.
int kestrova_placeholder_ui = 0;
