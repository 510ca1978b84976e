#include "scores/score_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

FileFaultHook faultHook = nullptr;

// The failure of `operation` with the current errno.
FileError Failure(FileOperation operation) { return FileError{operation, errno}; }

// The failure the test hook puts in front of `operation`, if any.
FileStatus InjectedFailure(FileOperation operation) {
  if (faultHook == nullptr) return std::nullopt;
  const int number = faultHook(operation);
  if (number == 0) return std::nullopt;
  return FileError{operation, number};
}

// Opens `path` with `flags`, again when a signal cuts in; sets `descriptor` on success.
FileStatus OpenWith(const std::string& path, int flags, FileOperation operation, int& descriptor) {
  if (FileStatus injected = InjectedFailure(operation)) return injected;
  int opened;
  do {
    opened = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return Failure(operation);
  descriptor = opened;
  return std::nullopt;
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) { faultHook = hook; }

FileStatus OpenExistingFile(const std::string& path, int& descriptor) {
  // Without O_NONBLOCK a FIFO would hold the open (or the read after it) until some other
  // process wrote to it; on a regular file the flag changes nothing.
  int opened = -1;
  if (FileStatus failed = OpenWith(path, O_RDWR | O_NONBLOCK, FileOperation::kOpen, opened)) {
    return failed;
  }
  struct stat status {};
  FileStatus refused;
  if (fstat(opened, &status) < 0) {
    refused = Failure(FileOperation::kOpen);
  } else if (!S_ISREG(status.st_mode)) {
    refused = FileError{FileOperation::kOpen, kNotRegularFileError, -1, true};
  }
  if (refused) {
    close(opened);
    return refused;
  }
  descriptor = opened;
  return std::nullopt;
}

FileStatus CreateFile(const std::string& path, int& descriptor) {
  // O_EXCL alone already refuses a symbolic link; O_NOFOLLOW says so at the call.
  return OpenWith(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, FileOperation::kCreate, descriptor);
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

FileStatus MakeFolders(const std::string& path) {
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string folder = path.substr(0, end);
    if (!folder.empty() && folder.back() != '/' && mkdir(folder.c_str(), 0700) < 0) {
      const int number = errno;
      struct stat status {};
      if (number != EEXIST) return FileError{FileOperation::kCreate, number};
      if (stat(folder.c_str(), &status) < 0 || !S_ISDIR(status.st_mode)) {
        return FileError{FileOperation::kCreate, ENOTDIR};
      }
    }
    if (end == std::string::npos) return std::nullopt;
  }
}

FileStatus ReadRecord(int descriptor, std::span<std::uint8_t> record) {
  if (FileStatus injected = InjectedFailure(FileOperation::kRead)) return injected;
  // A regular file hands over the whole record at once; the loop only matters for reads that
  // a signal or a special file cuts into pieces.
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t got = read(descriptor, record.data() + done, record.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure(FileOperation::kRead);
    }
    if (got == 0) {
      return FileError{FileOperation::kRead, kShortTransferError, static_cast<long>(done)};
    }
    done += static_cast<std::size_t>(got);
  }
  return std::nullopt;
}

FileStatus WriteRecord(int descriptor, std::span<const std::uint8_t> record) {
  if (FileStatus injected = InjectedFailure(FileOperation::kWrite)) return injected;
  ssize_t put;
  do {
    put = write(descriptor, record.data(), record.size());
  } while (put < 0 && errno == EINTR);
  if (put < 0) return Failure(FileOperation::kWrite);
  if (static_cast<std::size_t>(put) != record.size()) {
    return FileError{FileOperation::kWrite, kShortTransferError, static_cast<long>(put)};
  }
  return std::nullopt;
}

FileStatus CloseFile(int descriptor) {
  // On Linux the descriptor is released even when close reports EINTR, so that is no failure
  // (and closing again could close someone else's file).
  const FileStatus injected = InjectedFailure(FileOperation::kClose);
  if (close(descriptor) < 0 && errno != EINTR) return Failure(FileOperation::kClose);
  return injected;
}

std::string_view OperationName(FileOperation operation) {
  switch (operation) {
    case FileOperation::kOpen:
      return "al abrir";
    case FileOperation::kCreate:
      return "al crear";
    case FileOperation::kRead:
      return "al leer";
    case FileOperation::kWrite:
      return "al escribir";
    case FileOperation::kClose:
      return "al cerrar";
  }
  return "al usar";
}

std::string DescribeFileError(const FileError& error, std::string_view path,
                              std::size_t recordSize) {
  std::string report = "marzabelquintor: error de E/S " + std::to_string(error.number) + " " +
                       std::string(OperationName(error.operation)) + " \"" + std::string(path) +
                       "\": ";
  const std::string expected = std::to_string(recordSize);
  if (error.transferred >= 0 && error.operation == FileOperation::kRead) {
    report += "el archivo es demasiado corto (se leyeron " + std::to_string(error.transferred) +
              " de " + expected + " bytes)";
  } else if (error.notRegularFile) {
    report += "no es un archivo normal";
  } else if (error.transferred >= 0) {
    report += "escritura incompleta (se escribieron " + std::to_string(error.transferred) + " de " +
              expected + " bytes)";
  } else {
    report += std::strerror(error.number);
  }
  return report;
}
