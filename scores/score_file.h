// The file layer under the high-score table: POSIX calls on one small file, every failure
// returned as a value that names the operation and its error number.
//
// A read that finds fewer bytes than asked for, or a write that takes fewer, is a failure as
// well; the system gives it no number, so it carries kShortTransferError, which is EIO (5), and
// the byte count that did get through. A name that is there but is no regular file (a FIFO, a
// device, a socket) is refused at the open with kNotRegularFileError, which is EINVAL (22).
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr int kShortTransferError = EIO;      // error number of a short read or write
inline constexpr int kNotRegularFileError = EINVAL;  // error number of a name that is no file

enum class FileOperation : std::uint8_t {
  kOpen,    // opening an existing file for reading and writing
  kCreate,  // creating a file that does not exist yet
  kRead,
  kWrite,
  kClose,
};

struct FileError {
  FileOperation operation;  // what was being done
  int number;               // errno, or kShortTransferError for a short read or write
  long transferred = -1;    // bytes read or written by a short transfer; -1 otherwise
  bool notRegularFile = false;  // the open found no regular file (number kNotRegularFileError)
};

using FileStatus = std::optional<FileError>;  // empty on success

// Opens an existing regular file for reading and writing; never creates it, and never waits (a
// FIFO opens at once and is then refused). Sets `descriptor` on success.
FileStatus OpenExistingFile(const std::string& path, int& descriptor);
// Creates a new file for reading and writing (mode 0666 before the umask). Anything already
// there under the name, a symbolic link included, makes it fail with EEXIST: nothing is
// truncated or written through a link. Sets `descriptor` on success.
FileStatus CreateFile(const std::string& path, int& descriptor);
// Reads exactly record.size() bytes from the file's current position (the start, after an
// open); the end of the file coming first is a short read.
FileStatus ReadRecord(int descriptor, std::span<std::uint8_t> record);
// Writes the record with one write call at the current position; fewer bytes taken is a short
// write. Nothing after the record is touched: the file is never truncated here.
FileStatus WriteRecord(int descriptor, std::span<const std::uint8_t> record);
// Closes the descriptor.
FileStatus CloseFile(int descriptor);
// Makes the folder `path` and every missing folder above it, each with mode 0700 (before the
// umask); a folder already there, or a link to one, is taken as it is. A failure is a kCreate
// with the error of the mkdir that failed (ENOTDIR where a name on the way is no folder).
FileStatus MakeFolders(const std::string& path);
// Removes the name, as far as it can: a failure is not reported.
void RemoveFile(const std::string& path);

// Tests put a failure in front of the system calls: the hook is asked before each operation,
// and a non-zero error number it gives is taken as that call's failure (the call is not made).
// nullptr, the default, removes the hook.
using FileFaultHook = int (*)(FileOperation operation);
void SetFileFaultHook(FileFaultHook hook);

// The Spanish verb phrase of an operation, as the report uses it ("al crear").
std::string_view OperationName(FileOperation operation);
// The one-line report of a failure on the file `path`, e.g.
// marzabelquintor: error de E/S 13 al crear "Puntos.dat": Permission denied
std::string DescribeFileError(const FileError& error, std::string_view path,
                              std::size_t recordSize);
