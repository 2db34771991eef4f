// Included into every unit of the core by a test (CXXFLAGS=-include ...):
// a real compile error, which the build must show as the compiler's words.
int velk_broken_on_purpose = ;
