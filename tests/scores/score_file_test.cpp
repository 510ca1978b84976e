// The POSIX file layer under the high-score table: what each call does to a real file, and the
// failure values it hands up.
#include "scores/score_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/scratch_directory.h"

namespace {

// Files of 287 bytes are one short of this size and files of 300 leave a tail of 12. The same 288
// appears in the expected report texts at the end.
constexpr std::size_t kRecord = 288;

class ScoreFileTest : public ::testing::Test {
 protected:
  // The tests of this fixture use relative names, so their files land in the directory that is
  // current while this member lives. GoogleTest builds a new fixture for each test, so each gets
  // its own.
  ScratchDirectory scratch;
};

// Opens `path` with OpenExistingFile, expecting success.
int OpenOrFail(const std::string& path) {
  int descriptor = -1;
  const FileStatus status = OpenExistingFile(path, descriptor);
  // EXPECT rather than ASSERT, because ASSERT macros work only in functions that return void. A
  // failed open therefore marks the test but lets it run on. On success the caller owns the
  // descriptor and has to close it.
  EXPECT_FALSE(status.has_value()) << "open failed with " << (status ? status->number : 0);
  return descriptor;
}

TEST_F(ScoreFileTest, OpenExistingNeverCreates) {
  int descriptor = -1;
  const FileStatus status = OpenExistingFile("Puntos.dat", descriptor);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->operation, FileOperation::kOpen);
  EXPECT_EQ(status->number, ENOENT);
  // The caller's variable has to keep its -1 after a failure, so that nobody takes a leftover
  // number for an open file.
  EXPECT_EQ(descriptor, -1);
  EXPECT_FALSE(std::filesystem::exists("Puntos.dat"));
}

TEST_F(ScoreFileTest, OpenFailsOnADirectoryAndCreateOnAnythingThere) {
  std::filesystem::create_directory("Puntos.dat");
  int descriptor = -1;
  FileStatus status = OpenExistingFile("Puntos.dat", descriptor);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->operation, FileOperation::kOpen);
  EXPECT_EQ(status->number, EISDIR);
  WriteBytes("Lleno.dat", CountingBytes(10));
  // The link tests exclusive creation: a create that followed it would reach Lleno.dat, whose ten
  // bytes are compared after the loop.
  std::filesystem::create_symlink("Lleno.dat", "Enlace.dat");
  for (const char* path : {"Puntos.dat", "Lleno.dat", "Enlace.dat"}) {
    SCOPED_TRACE(path);
    status = CreateFile(path, descriptor);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->operation, FileOperation::kCreate);
    EXPECT_EQ(status->number, EEXIST);
  }
  EXPECT_EQ(ReadBytes("Lleno.dat"), CountingBytes(10));
  // One variable goes through four failing calls, one open and three creates, and none of them may
  // store a descriptor in it.
  EXPECT_EQ(descriptor, -1);
}

// A FIFO, a device or a socket is refused at once, without waiting for a writer.
TEST_F(ScoreFileTest, OpenRefusesWhatIsNoRegularFile) {
  // Nobody opens the other end of this FIFO, so a plain blocking open for reading would hang the
  // test here.
  ASSERT_EQ(mkfifo("Puntos.dat", 0644), 0);
  std::filesystem::create_symlink("/dev/null", "Nulo.dat");
  for (const char* path : {"Puntos.dat", "Nulo.dat"}) {
    SCOPED_TRACE(path);
    int descriptor = -1;
    const FileStatus status = OpenExistingFile(path, descriptor);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->operation, FileOperation::kOpen);
    EXPECT_EQ(status->number, kNotRegularFileError);
    // The flag sets this refusal apart from a system error with the same number, and the report
    // test below expects a wording of its own for it.
    EXPECT_TRUE(status->notRegularFile);
    EXPECT_EQ(descriptor, -1);
  }
}

TEST_F(ScoreFileTest, DescriptorsAreClosedOnExec) {
  WriteBytes("Puntos.dat", CountingBytes(kRecord));
  const int opened = OpenOrFail("Puntos.dat");
  int created = -1;
  ASSERT_FALSE(CreateFile("Otro.dat", created).has_value());
  // F_GETFD reads the flags of the descriptor itself. Without FD_CLOEXEC the open file would pass
  // to a program started with exec, so both ways of getting a descriptor are checked.
  EXPECT_TRUE(fcntl(opened, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(created, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(CloseFile(opened).has_value());
  EXPECT_FALSE(CloseFile(created).has_value());
}

TEST_F(ScoreFileTest, CreateMakesAnEmptyFileAndTheRecordRoundTrips) {
  int descriptor = -1;
  ASSERT_FALSE(CreateFile("Puntos.dat", descriptor).has_value());
  EXPECT_EQ(std::filesystem::file_size("Puntos.dat"), 0u);
  const Bytes record = CountingBytes(kRecord, 7);
  ASSERT_FALSE(WriteRecord(descriptor, record).has_value());
  ASSERT_FALSE(CloseFile(descriptor).has_value());
  EXPECT_EQ(ReadBytes("Puntos.dat"), record);

  // A new descriptor starts at offset 0. The one used for writing stood at byte 288, the end of
  // the file, where a read would find nothing.
  descriptor = OpenOrFail("Puntos.dat");
  Bytes back(kRecord);
  ASSERT_FALSE(ReadRecord(descriptor, back).has_value());
  EXPECT_FALSE(CloseFile(descriptor).has_value());
  EXPECT_EQ(back, record);
}

// The record is written over the start of the file; whatever follows it stays.
TEST_F(ScoreFileTest, WritingTheRecordKeepsALongerFilesTail) {
  // Of these 300 bytes the first 288 are replaced and the last 12 must survive, so an open or a
  // write that truncated the file would fail the comparison.
  const Bytes original = CountingBytes(300, 100);
  WriteBytes("Puntos.dat", original);
  const int descriptor = OpenOrFail("Puntos.dat");
  ASSERT_FALSE(WriteRecord(descriptor, Bytes(kRecord, 0x11)).has_value());
  ASSERT_FALSE(CloseFile(descriptor).has_value());
  Bytes expected = original;
  std::fill_n(expected.begin(), kRecord, 0x11);
  EXPECT_EQ(ReadBytes("Puntos.dat"), expected);
}

TEST_F(ScoreFileTest, ReadingLessThanTheRecordIsAShortRead) {
  struct Case {
    std::size_t fileSize;
    long transferred;
  };
  // An empty file, one cut off in the middle and one lacking only its last byte. In each case the
  // failure carries the count that was read, so an empty file gives 0 and not -1.
  for (const Case& c : {Case{0, 0}, Case{100, 100}, Case{287, 287}}) {
    SCOPED_TRACE(c.fileSize);
    WriteBytes("Puntos.dat", CountingBytes(c.fileSize));
    const int descriptor = OpenOrFail("Puntos.dat");
    Bytes record(kRecord);
    const FileStatus status = ReadRecord(descriptor, record);
    // Closing comes before the assertions, since a failed ASSERT leaves the function at once and
    // would leak the descriptor.
    CloseFile(descriptor);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->operation, FileOperation::kRead);
    EXPECT_EQ(status->number, kShortTransferError);
    EXPECT_EQ(status->transferred, c.transferred);
  }
}

TEST_F(ScoreFileTest, ReadingMoreThanTheRecordTakesOnlyTheRecord) {
  const Bytes original = CountingBytes(300, 1);
  WriteBytes("Puntos.dat", original);
  const int descriptor = OpenOrFail("Puntos.dat");
  Bytes record(kRecord);
  // The 12 bytes beyond the record are no error: a longer file reads as a success.
  ASSERT_FALSE(ReadRecord(descriptor, record).has_value());
  CloseFile(descriptor);
  EXPECT_EQ(record, Bytes(original.begin(), original.begin() + kRecord));
}

TEST_F(ScoreFileTest, SystemFailuresCarryTheirErrno) {
  // A directory opened read-only provokes two errors with one descriptor: read gives EISDIR, and
  // write gives EBADF because the descriptor is not open for writing.
  int descriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  Bytes record(kRecord);
  FileStatus status = ReadRecord(descriptor, record);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->operation, FileOperation::kRead);
  EXPECT_EQ(status->number, EISDIR);
  // -1 means that the call itself failed, as opposed to a short transfer, which carries a count of
  // 0 or more.
  EXPECT_EQ(status->transferred, -1);
  status = WriteRecord(descriptor, record);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->operation, FileOperation::kWrite);
  EXPECT_EQ(status->number, EBADF);
  ASSERT_FALSE(CloseFile(descriptor).has_value());

  // Nothing is opened between the two closes, so the number has not been given out again and the
  // second close meets EBADF.
  status = CloseFile(descriptor);  // already closed
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->operation, FileOperation::kClose);
  EXPECT_EQ(status->number, EBADF);
}

// A file size limit lets the write take only part of the record: that is a failure, not a save.
TEST_F(ScoreFileTest, AWriteThatTakesPartOfTheRecordIsAShortWrite) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The soft limit cannot be set above the hard one, so a hard limit below 100 bytes rules this
  // test out.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 100) GTEST_SKIP() << "limit too low";
  WriteBytes("Puntos.dat", Bytes());
  const int descriptor = OpenOrFail("Puntos.dat");
  // By default SIGXFSZ ends the process. While it is ignored, a write that starts at the limit
  // fails with EFBIG instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, because a process without privileges could not raise the hard
  // one again. Writing starts at offset 0, so 100 of the 288 bytes fit.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const FileStatus status = WriteRecord(descriptor, CountingBytes(kRecord));
  // The limit and the handler belong to the whole process, so both are put back before an
  // assertion can leave the test.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  CloseFile(descriptor);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->operation, FileOperation::kWrite);
  EXPECT_EQ(status->number, kShortTransferError);
  EXPECT_EQ(status->transferred, 100);
}

TEST(ScoreFileReport, NamesTheFileTheOperationAndTheNumber) {
  struct Case {
    FileError error;
    const char* report;
  };
  // The number alone does not choose the wording: 5 gives the system's text for a failed close,
  // but an explanation with byte counts for a short read or write. The English texts are the
  // system's own in the C locale.
  const Case cases[] = {
      {{FileOperation::kCreate, EACCES},
       "marzabelquintor: error de E/S 13 al crear \"Puntos.dat\": Permission denied"},
      {{FileOperation::kOpen, ENOENT},
       "marzabelquintor: error de E/S 2 al abrir \"Puntos.dat\": No such file or directory"},
      {{FileOperation::kCreate, EEXIST},
       "marzabelquintor: error de E/S 17 al crear \"Puntos.dat\": File exists"},
      {{FileOperation::kOpen, kNotRegularFileError, -1, true},
       "marzabelquintor: error de E/S 22 al abrir \"Puntos.dat\": no es un archivo normal"},
      {{FileOperation::kClose, EIO},
       "marzabelquintor: error de E/S 5 al cerrar \"Puntos.dat\": Input/output error"},
      {{FileOperation::kRead, kShortTransferError, 100},
       "marzabelquintor: error de E/S 5 al leer \"Puntos.dat\": el archivo es demasiado corto "
       "(se leyeron 100 de 288 bytes)"},
      {{FileOperation::kWrite, kShortTransferError, 0},
       "marzabelquintor: error de E/S 5 al escribir \"Puntos.dat\": escritura incompleta "
       "(se escribieron 0 de 288 bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeFileError(c.error, "Puntos.dat", kRecord), c.report);
  }
}

}  // namespace
