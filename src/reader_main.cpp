// The reader program: reads one outside file through a library that runs
// apart from the application (import/reader_child.hpp).
#include "import/reader_child.hpp"

int main(int argc, char** argv) { return kv::import::reader_child_main(argc, argv); }
