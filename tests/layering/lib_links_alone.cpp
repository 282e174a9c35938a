// Linked with every object of the library and nothing of the programs: a
// library object that needs a program's function fails this link, so the
// utility can always be built on the library alone.
int main() { return 0; }
