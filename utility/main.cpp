/*
 * Passes the command line unchanged to utility::MAIN; any value it returns becomes the exit code.
 */
#include "utility/ytavrinu.hpp"

int main(int argc, char** argv) { return utility::MAIN(argc, argv); }
