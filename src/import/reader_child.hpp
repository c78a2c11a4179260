#pragma once
// Reads of outside files through libraries we did not write (FreeXL for the
// old binary workbook, poppler for PDF text) run in a child process, the
// reader program `korvata-reader`, under limits of memory and processor time
// and a deadline kept by the caller. A crash, an endless loop or runaway
// memory in such a library ends that read alone: the caller answers it as a
// damaged file and the application goes on. The child hands its result back
// over a pipe in a small bounded form, which is checked again as it is read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "import/workbook.hpp"

namespace kv::import {

// The limits of one read in the child: its address space (RLIMIT_AS), its
// processor time (RLIMIT_CPU) and the time the caller waits for its answer
// before it ends the child.
struct ReaderLimits {
  std::uint64_t memory_bytes = 2ull << 30;
  std::uint32_t cpu_seconds = 60;
  std::uint32_t wall_seconds = 90;
};

ReaderLimits reader_limits();
// Sets the limits of the reads that start from now on (tests lower them).
void set_reader_limits(const ReaderLimits& limits);

// The reader program: the one set by set_reader_program, or else
// `korvata-reader` in the folder of the running executable.
std::filesystem::path reader_program();
// An empty path goes back to the one beside the running executable.
void set_reader_program(std::filesystem::path program);

// read_xls in the child. A child that stops, runs past its limits or answers
// in a form that cannot be read fails the read as a damaged file ("the file is
// damaged: its reader stopped on it", ...); a missing reader program fails it
// naming the program. A file without the compound file signature is refused
// as not of this kind without a child.
FormatResult read_xls_in_child(const std::filesystem::path& path);

// The pages' texts of a PDF (read_pdf_pages) read in the child; its failures
// are read_pdf_text's.
tl::expected<std::vector<std::string>, std::string> read_pdf_pages_in_child(const std::filesystem::path& path);

// What the reader program runs, in the process that calls it: only the
// child (and a bench's floor) calls these; every other caller reads through
// open_workbook and read_pdf_text.
// The old binary workbook through FreeXL.
FormatResult read_xls(const std::filesystem::path& path);
// The pages' texts of a PDF through poppler, with read_pdf_text's failures.
tl::expected<std::vector<std::string>, std::string> read_pdf_pages(const std::filesystem::path& path);

// The reader program's main: `korvata-reader xls|pdf PATH MEMORY_BYTES
// CPU_SECONDS` sets its limits, reads the file and writes the result to
// descriptor 3; a read that runs out of memory ends with status 4.
// KORVATA_READER_TEST=crash|spin|grow|hang makes it stop, loop, allocate or
// wait without end instead, so that tests can show each ends only the read.
int reader_child_main(int argc, char** argv);

}  // namespace kv::import
