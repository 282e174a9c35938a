#include "app/ytavrin.hpp"

int main(int argc, char** argv) { return app::MAIN(argc, argv); }
