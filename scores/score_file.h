// The file layer under the high-score table: POSIX calls on one small file, every failure
// returned as a value that names the operation and its error number.
//
// A read that finds fewer bytes than asked for, or a write that takes fewer, is a failure as
// well; the system gives it no number, so it carries kShortTransferError, which is EIO (5), and
// the byte count that did get through.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr int kShortTransferError = EIO;  // error number of a short read or write

enum class FileOperation : std::uint8_t {
  kOpen,    // opening an existing file for reading and writing
  kCreate,  // creating or truncating
  kRead,
  kWrite,
  kClose,
};

struct FileError {
  FileOperation operation;  // what was being done
  int number;               // errno, or kShortTransferError for a short read or write
  long transferred = -1;    // bytes read or written by a short transfer; -1 otherwise
};

using FileStatus = std::optional<FileError>;  // empty on success

// Opens an existing file for reading and writing; never creates it. Sets `descriptor` on success.
FileStatus OpenExistingFile(const std::string& path, int& descriptor);
// Creates the file, or truncates an existing one, for reading and writing (mode 0666 before the
// umask). Sets `descriptor` on success.
FileStatus CreateFile(const std::string& path, int& descriptor);
// Reads exactly record.size() bytes from the file's current position (the start, after an
// open); the end of the file coming first is a short read.
FileStatus ReadRecord(int descriptor, std::span<std::uint8_t> record);
// Writes the record with one write call at the current position; fewer bytes taken is a short
// write. Nothing after the record is touched: the file is never truncated here.
FileStatus WriteRecord(int descriptor, std::span<const std::uint8_t> record);
// Closes the descriptor.
FileStatus CloseFile(int descriptor);

// The Spanish verb phrase of an operation, as the report uses it ("al crear").
std::string_view OperationName(FileOperation operation);
// The one-line report of a failure on the file `path`, e.g.
// marzabelquintor: error de E/S 13 al crear "Puntos.dat": Permission denied
std::string DescribeFileError(const FileError& error, std::string_view path,
                              std::size_t recordSize);
