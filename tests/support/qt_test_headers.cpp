// The object that carries the window tests' shared precompiled headers; it defines nothing.
