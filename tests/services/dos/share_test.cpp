// Sharing modes and record holds on real files: between two opens of one
// process, and between real processes (fork), including one that dies.
#include "services/dos/share.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <vector>

#include "tests/testing/test_support.h"

namespace dz {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The low digit is the access and the high digit what others are denied, as the cases of
// DecodesDosAccessCodes pin down. 0x42 reads and writes and denies nothing; 0x31 writes and denies
// reading.
ShareMode Code(int code) { return ShareMode::FromDosCode(code); }

// A forked child that runs `body` (its result is the exit code) after
// telling the parent it is ready, then waits until the parent lets it end.
class Child {
 public:
  // Two pipes join the processes: the child writes one byte to `ready` once body() has returned,
  // and later blocks on `go` until the parent closes its end. If a pipe cannot be made, no child
  // exists and ready() stays false.
  explicit Child(const std::function<int()>& body, bool wait_for_parent = true) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of the write end, or its read on `go` would never see the
      // end of the pipe.
      close(go[1]);
      // body() runs before the ready byte is sent, so what it opened or held is in place once
      // ready() is true. Its local variables are already destroyed by then, so a file that must
      // stay open has to outlive the call.
      const int code = body();
      char c = 'r';
      (void)!write(ready[1], &c, 1);
      if (wait_for_parent) (void)!read(go[0], &c, 1);
      // _exit runs no destructors of static objects and no exit handlers, so the kernel alone
      // closes what is still open.
      _exit(code);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 instead of hanging.
    close(ready[1]);
    close(go[0]);
    char c;
    ready_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    go_ = go[1];
  }
  ~Child() {
    // A failed ASSERT leaves the test before Finish(); the child is then killed and reaped here.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Finish();
    }
  }

  bool ready() const { return ready_; }
  // Lets the child end and returns its exit code (-1 when it was killed).
  int Finish() {
    // Closing the pipe is the signal itself: the child's read returns 0 and it goes on to exit.
    if (go_ >= 0) close(go_);
    go_ = -1;
    int st = 0;
    waitpid(pid_, &st, 0);
    reaped_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  void Kill() {
    // SIGKILL cannot be caught, so the child gets no chance to clean up. Finish() then waits until
    // it is gone, so its descriptors are closed when this returns.
    kill(pid_, SIGKILL);
    Finish();
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool ready_ = false;
  bool reaped_ = false;
};

class ShareTest : public ::testing::Test {
 protected:
  ShareTest() : path_(tmp_.str() + "/SMARTDIR") { WriteFile(path_, "DATA"); }

  // Must be declared before path_, whose initializer uses it.
  TempDir tmp_;
  std::string path_;
};

TEST(ShareMode, DecodesDosAccessCodes) {
  struct Case {
    int code;
    Access access;
    Deny deny;
  } cases[] = {
      {0x22, Access::kReadWrite, Deny::kWrite},     {0x42, Access::kReadWrite, Deny::kNone},
      {0x12, Access::kReadWrite, Deny::kReadWrite}, {0x20, Access::kRead, Deny::kWrite},
      {0x40, Access::kRead, Deny::kNone},           {0x31, Access::kWrite, Deny::kRead},
  };
  for (const Case& c : cases) {
    ShareMode m = Code(c.code);
    EXPECT_EQ(m.access, c.access) << std::hex << c.code;
    EXPECT_EQ(m.deny, c.deny) << std::hex << c.code;
  }
}

// For example {0x22, 0x40, true}: the first denies writing and the second only reads and denies
// nothing. {0x22, 0x20, false} fails the other way round, since the second denies the writing that
// the first may already do.
struct Pair {
  int first;
  int second;
  bool second_opens;
};

// The DOS SHARE table: the second open succeeds only when neither denies
// what the other does.
const Pair kSharePairs[] = {
    {0x22, 0x22, false}, {0x22, 0x42, false}, {0x22, 0x12, false}, {0x22, 0x20, false},
    {0x22, 0x40, true},  {0x42, 0x42, true},  {0x42, 0x22, false}, {0x42, 0x12, false},
    {0x42, 0x40, true},  {0x42, 0x20, false}, {0x12, 0x40, false}, {0x12, 0x12, false},
    {0x12, 0x42, false}, {0x20, 0x20, true},  {0x20, 0x40, true},  {0x20, 0x42, false},
    {0x20, 0x22, false}, {0x40, 0x20, true},  {0x40, 0x12, false}, {0x40, 0x30, false},
    {0x30, 0x40, false}, {0x31, 0x41, true},  {0x31, 0x40, false}, {0x41, 0x20, false},
};

TEST_F(ShareTest, OpensInOneProcessCombineAsTheShareTable) {
  for (const Pair& p : kSharePairs) {
    SharedFile a, b;
    ASSERT_TRUE(SharedFile::Open(path_, Code(p.first), &a).ok()) << std::hex << p.first;
    Status s = SharedFile::Open(path_, Code(p.second), &b);
    EXPECT_EQ(s.ok(), p.second_opens) << std::hex << p.first << " then " << p.second;
    if (!s.ok()) {
      EXPECT_EQ(s.code(), err::kSharing);
      EXPECT_EQ(s.file(), path_);
      EXPECT_FALSE(s.text().empty());
      EXPECT_FALSE(b.is_open());
      // Closing the first open lets the second in.
      a.Close();
      // The same open on the same path now succeeds, so the refusal came from the mode of `a` and
      // not from the file.
      EXPECT_TRUE(SharedFile::Open(path_, Code(p.second), &b).ok()) << std::hex << p.second;
    }
  }
}

TEST_F(ShareTest, OpensInTwoProcessesCombineAsTheShareTable) {
  for (const Pair& p : kSharePairs) {
    SharedFile a;
    ASSERT_TRUE(SharedFile::Open(path_, Code(p.first), &a).ok());
    Child child([&] {
      SharedFile b;
      Status s = SharedFile::Open(path_, Code(p.second), &b);
      // The error code travels as the exit status, of which only the low 8 bits arrive.
      return s.ok() ? 0 : s.code();
    });
    ASSERT_TRUE(child.ready());
    EXPECT_EQ(child.Finish(), p.second_opens ? 0 : err::kSharing)
        << std::hex << p.first << " then " << p.second;
  }
}

TEST_F(ShareTest, ProcessThatDiesReleasesItsModeAndHolds) {
  Child child([&] {
    SharedFile f;
    if (!SharedFile::Open(path_, Code(0x12), &f).ok()) return 1;
    if (!f.Hold(3).ok()) return 2;
    static SharedFile kept;  // stays open until the process is killed
    // Without the move, `f` would close as the lambda returns, and the parent would find the file
    // free.
    kept = std::move(f);
    return 0;
  });
  ASSERT_TRUE(child.ready());
  SharedFile f;
  EXPECT_EQ(SharedFile::Open(path_, Code(0x40), &f).code(), err::kSharing);
  child.Kill();
  ASSERT_TRUE(SharedFile::Open(path_, Code(0x42), &f).ok());
  EXPECT_TRUE(f.Hold(3).ok());
}

TEST_F(ShareTest, RecordHeldByAnotherProcessIsReported) {
  Child child([&] {
    SharedFile f;
    if (!SharedFile::Open(path_, Code(0x42), &f).ok()) return 1;
    if (!f.Hold(7).ok()) return 2;
    static SharedFile kept;
    kept = std::move(f);
    return 0;
  });
  ASSERT_TRUE(child.ready());
  SharedFile f;
  ASSERT_TRUE(SharedFile::Open(path_, Code(0x42), &f).ok());
  Status s = f.Hold(7);
  EXPECT_EQ(s.code(), err::kRecordHeld);
  EXPECT_FALSE(s.text().empty());
  EXPECT_EQ(s.file(), path_);
  EXPECT_TRUE(f.Hold(8).ok());
  // Exit code 0 confirms that the child really held record 7; with the child gone, the same Hold
  // succeeds.
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_TRUE(f.Hold(7).ok());
}

TEST_F(ShareTest, RecordHoldsConflictBetweenOpensOfOneProcess) {
  SharedFile a, b;
  ASSERT_TRUE(SharedFile::Open(path_, Code(0x42), &a).ok());
  ASSERT_TRUE(SharedFile::Open(path_, Code(0x42), &b).ok());
  ASSERT_TRUE(a.Hold(1).ok());
  EXPECT_TRUE(a.Hold(1).ok());  // holding again through the same open
  EXPECT_EQ(b.Hold(1).code(), err::kRecordHeld);
  // The largest 32-bit number is a record of its own, apart from record 1, and conflicts like the
  // others.
  EXPECT_TRUE(b.Hold(0xFFFFFFFFu).ok());
  EXPECT_EQ(a.Hold(0xFFFFFFFFu).code(), err::kRecordHeld);
  a.Release(1);
  EXPECT_TRUE(b.Hold(1).ok());
  b.Close();  // closing releases every hold
  EXPECT_TRUE(a.Hold(1).ok());
  EXPECT_TRUE(a.Hold(0xFFFFFFFFu).ok());
}

TEST_F(ShareTest, HoldsDoNotTouchTheSharingMode) {
  SharedFile a, b;
  ASSERT_TRUE(SharedFile::Open(path_, Code(0x42), &a).ok());
  // Record 0 is the lowest number; a hold on it must not be taken for a sharing mode by the next
  // open.
  ASSERT_TRUE(a.Hold(0).ok());
  EXPECT_TRUE(SharedFile::Open(path_, Code(0x42), &b).ok());
}

TEST_F(ShareTest, CreateFailsWhileAnotherOpenDeniesWrite) {
  for (int code : {0x22, 0x12, 0x20}) {
    SharedFile holder, created;
    ASSERT_TRUE(SharedFile::Open(path_, Code(code), &holder).ok());
    Status s = SharedFile::Create(path_, Code(0x42), &created);
    EXPECT_EQ(s.code(), err::kSharing) << std::hex << code;
    // The check has to come before the truncation, or a refused Create would already have
    // destroyed the data.
    EXPECT_EQ(ReadFile(path_), "DATA") << "emptied while denied";
    EXPECT_EQ(CheckWritable(path_).code(), err::kSharing);
    // CheckWritable's code is the child's exit code. The child holds nothing afterwards, so it
    // need not wait for the parent.
    Child child([&] { return CheckWritable(path_).code(); }, false);
    EXPECT_EQ(child.Finish(), err::kSharing);
  }
  EXPECT_TRUE(CheckWritable(path_).ok());
  SharedFile created;
  ASSERT_TRUE(SharedFile::Create(path_, Code(0x22), &created).ok());
  EXPECT_EQ(ReadFile(path_), "");
}

TEST_F(ShareTest, CreateEmptiesAFileOthersOnlyUse) {
  SharedFile other, created;
  ASSERT_TRUE(SharedFile::Open(path_, Code(0x42), &other).ok());
  EXPECT_TRUE(CheckWritable(path_).ok());
  ASSERT_TRUE(SharedFile::Create(path_, Code(0x42), &created).ok());
  EXPECT_EQ(ReadFile(path_), "");
  // The new file's own mode counts at once.
  SharedFile exclusive;
  // Refused because 0x12 denies reading and writing, while `other` and `created` both have the
  // file open for both.
  EXPECT_EQ(SharedFile::Create(path_, Code(0x12), &exclusive).code(), err::kSharing);
}

TEST_F(ShareTest, CreateMakesAMissingFile) {
  SharedFile f;
  const std::string p = tmp_.str() + "/NewFile.Txt";
  ASSERT_TRUE(SharedFile::Create(p, Code(0x22), &f).ok());
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(ReadFile(p), "");
  // A file that does not exist counts as writable, since nothing denies it.
  EXPECT_TRUE(CheckWritable(tmp_.str() + "/missing").ok());
}

TEST_F(ShareTest, OpenReportsMissingFilesAndNonFiles) {
  SharedFile f;
  Status s = SharedFile::Open(tmp_.str() + "/NOPE", Code(0x42), &f);
  EXPECT_EQ(s.code(), err::kFileNotFound);
  EXPECT_EQ(s.file(), tmp_.str() + "/NOPE");
  EXPECT_EQ(s.text(), "No such file or directory");
  EXPECT_EQ(SharedFile::Open(tmp_.str(), Code(0x40), &f).code(), err::kAccessDenied);
  const std::string fifo = tmp_.str() + "/PIPE";
  // A plain read-only open of a FIFO waits for a writer, so an Open without a guard would hang the
  // test here instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(SharedFile::Open(fifo, Code(0x40), &f).code(), err::kAccessDenied);  // never blocks
}

TEST_F(ShareTest, MovedFileKeepsItsMode) {
  SharedFile a;
  ASSERT_TRUE(SharedFile::Open(path_, Code(0x12), &a).ok());
  SharedFile b = std::move(a);
  EXPECT_FALSE(a.is_open());
  SharedFile c;
  EXPECT_EQ(SharedFile::Open(path_, Code(0x40), &c).code(), err::kSharing);
  // Assigning an empty SharedFile closes the one `b` held, which ends its mode.
  b = SharedFile();
  EXPECT_TRUE(SharedFile::Open(path_, Code(0x40), &c).ok());
}

TEST_F(ShareTest, RacingExclusiveOpensNeverOverlap) {
  // Counters shared by the racing processes: how many hold the file at once,
  // the most ever seen, and how many opens got through.
  void* mem = mmap(nullptr, 3 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  // The mapping is shared, so these are the same three atomics in each forked process; ordinary
  // memory would be copied at fork and the counts would stay private.
  auto* counters = new (mem) std::atomic<int>[3] { 0, 0, 0 };
  std::vector<pid_t> pids;
  for (int i = 0; i < 6; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      for (int round = 0; round < 300; ++round) {
        SharedFile f;
        // Alternate the modes so the gate guards different flag sets.
        if (!SharedFile::Open(path_, Code(round % 2 ? 0x12 : 0x10), &f).ok()) continue;
        const int now = counters[0].fetch_add(1) + 1;
        int seen = counters[1].load();
        // Raises the maximum without losing a higher one: a failed exchange reloads `seen`, and
        // the loop ends once `seen` has reached `now`. With now 2 and seen 1 it stores 2, which
        // fails the test below.
        while (now > seen && !counters[1].compare_exchange_weak(seen, now)) {
        }
        counters[2].fetch_add(1);
        // Keeps the file open a little longer, so that a faulty overlap has time to show.
        usleep(50);
        // The count has to drop before `f` closes at the end of this round. In the other order,
        // the next process could open the file and be counted together with this one.
        counters[0].fetch_sub(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  EXPECT_EQ(counters[1].load(), 1) << "two exclusive opens held the file at once";
  // Without this, a run in which every open was refused would pass as well.
  EXPECT_GT(counters[2].load(), 0);
  munmap(mem, 3 * sizeof(std::atomic<int>));
}

TEST_F(ShareTest, StationStoppedInsideTheCheckDoesNotHangOthers) {
  SharedFile denier;
  ASSERT_TRUE(SharedFile::Open(path_, Code(0x22), &denier).ok());
  // A station that stopped between taking the gate (an exclusive lock on the
  // first sentinel byte, 2^40) and letting it go.
  Child stuck([&] {
    int fd = open(path_.c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Locks may lie far beyond the end of the file, so this one covers none of its four data
    // bytes. The lock belongs to the open descriptor, which body() leaves open, and so lasts until
    // the child exits.
    fl.l_start = off_t{1} << 40;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : 1;
  });
  ASSERT_TRUE(stuck.ready());
  SharedFile reader, writer;
  // Both opens must come to an answer while the gate is taken: 0x40 fits beside the denier's 0x22,
  // and 0x42 wants the writing it denies.
  EXPECT_TRUE(SharedFile::Open(path_, Code(0x40), &reader).ok());
  EXPECT_EQ(SharedFile::Open(path_, Code(0x42), &writer).code(), err::kSharing);
  // Exit code 0 shows that the child did get the lock; otherwise the opens above would have met a
  // free gate.
  EXPECT_EQ(stuck.Finish(), 0);
}

// A file no descriptor may write to, even for root: opens for reading then
// check their mode without the gate.
bool MakeUnwritable(const std::string& path) {
  chmod(path.c_str(), 0444);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // Mode 0444 does not stop root, but the immutable flag does. Setting it may fail for lack of
      // privilege or file system support, so the open for writing below decides the result.
      flags |= FS_IMMUTABLE_FL;
      (void)ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  fd = open(path.c_str(), O_RDWR);
  if (fd >= 0) close(fd);
  return fd < 0;
}

void MakeWritable(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      // The flag has to go before the chmod, which an immutable file refuses; the temporary
      // directory could not delete such a file either.
      flags &= ~FS_IMMUTABLE_FL;
      (void)ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  chmod(path.c_str(), 0644);
}

TEST_F(ShareTest, ReadOnlyFilesShareWithoutTheGate) {
  if (!MakeUnwritable(path_)) {
    MakeWritable(path_);
    GTEST_SKIP() << "cannot make a file that refuses write access here";
  }
  {
    SharedFile a, b, c;
    // The checks in this block are EXPECTs, because a failed ASSERT would return before
    // MakeWritable and leave the file immutable.
    EXPECT_TRUE(SharedFile::Open(path_, Code(0x20), &a).ok());
    EXPECT_TRUE(SharedFile::Open(path_, Code(0x40), &b).ok());
    EXPECT_EQ(SharedFile::Open(path_, Code(0x10), &c).code(), err::kSharing);
    Child child([&] {
      SharedFile d;
      return SharedFile::Open(path_, Code(0x30), &d).code();
    });
    EXPECT_EQ(child.Finish(), err::kSharing);
    a.Close();
    b.Close();
    // 0x10 denies reading and writing, so it gets in only after both readers have closed.
    EXPECT_TRUE(SharedFile::Open(path_, Code(0x10), &c).ok());
  }
  MakeWritable(path_);
}

}  // namespace
}  // namespace dz
