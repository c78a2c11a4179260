/*
 * Hands the command line to kv::run and exits with its result.
 */
#include "shell/app.hpp"

int main(int argc, char** argv) { return kv::run(argc, argv); }
