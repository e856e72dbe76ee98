// The image builder: mkfs.fat formats, sfdisk writes the partition table and
// mcopy/mmd/mattrib put the directories and files in. Tools run without a shell
// and with a fixed environment (UTC, no mtools configuration of the user), so
// the same call gives the same image.
#include "tools/images/make_image.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <stdexcept>

// Builds FAT floppy and hard disk images by running external tools, and patches single bytes for
// damage those tools do not produce. RunTool starts a program and collects its output, and Check
// turns a failed status into an exception. An image is formatted first and filled by AddFiles
// second; a hard disk gets its partition table before either. The loop and free-cluster functions
// then work on a finished image. Apart from Format, which counts sectors, the functions that take
// an offset expect the volume's start in bytes.
extern char** environ;

namespace images {

namespace {

// Eight digits with leading zeros, the form mkfs.fat takes for a volume serial: 0x1234ABCD becomes
// "1234ABCD".
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Error output comes before normal output in the message, since the tools usually explain a
// failure there.
void Check(const ToolResult& result, const std::string& what) {
    if (result.status != 0)
        throw std::runtime_error(what + " failed (" + std::to_string(result.status) +
                                 "): " + result.err + result.out);
}

// mtools names a volume inside an image file as FILE@@OFFSET.
std::string Mtools(const std::filesystem::path& image, uint64_t offset) {
    return image.string() + "@@" + std::to_string(offset);
}

// "::" is the mtools name for the image given with -i. "DOS\FORMAT.COM" becomes
// "::/DOS/FORMAT.COM", and an empty path becomes the root, "::/".
std::string UnixPath(std::string dos) {
    for (char& c : dos)
        if (c == '\\')
            c = '/';
    if (dos.empty() || dos[0] != '/')
        dos.insert(dos.begin(), '/');
    return "::" + dos;
}

time_t DosToUnix(uint16_t date, uint16_t time) {
    // Date 0 stands for "not given". The time is replaced along with it, so a time without a date
    // has no effect.
    if (date == 0) {
        date = (12 << 9) | (3 << 5) | 7;
        time = (9 << 11) | (5 << 5) | 1;
    }
    struct tm t {};
    // DOS counts years from 1980 and struct tm from 1900, hence the 80. Months start at 1 in DOS
    // and at 0 in struct tm, and DOS stores seconds in steps of two, so a stored 1 means 2.
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    // timegm reads the fields as UTC, which matches the TZ=UTC given to the tools. A local
    // conversion would shift the stamps by the host's time zone.
    return timegm(&t);
}

// Owns a folder with a unique name for as long as the object lives and removes it with its
// contents, also when a failing tool throws.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrvoimg.XXXXXX").string();
        // mkdtemp replaces the X letters inside the string itself, so the path can be taken from
        // it only after the call.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempDir() {
        // The form with an error code does not throw on a failed removal; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Offset in sectors, size in KB. Zero or empty fields of fs are not passed on, which leaves the
// choice to mkfs.fat.
void Format(const std::filesystem::path& image, uint64_t offsetSectors, uint32_t sizeKb,
            const FileSystem& fs, bool create, bool hardDisk) {
    // --invariant keeps the clock and random values out of the result, so equal calls give equal
    // bytes.
    std::vector<std::string> argv = {"mkfs.fat", "--invariant"};
    if (create)
        argv.push_back("-C");
    if (fs.fatBits)
        argv.insert(argv.end(), {"-F", std::to_string(fs.fatBits)});
    if (!fs.label.empty())
        argv.insert(argv.end(), {"-n", fs.label});
    // The serial is always passed, with a constant when none is given, so that it does not depend
    // on the tool.
    argv.insert(argv.end(), {"-i", Hex(fs.serial.value_or(0x1234ABCD))});
    if (fs.sectorsPerCluster)
        argv.insert(argv.end(), {"-s", std::to_string(fs.sectorsPerCluster)});
    if (fs.rootEntries)
        argv.insert(argv.end(), {"-r", std::to_string(fs.rootEntries)});
    // A partition is formatted in place inside the disk image. Its start is also stored as the
    // hidden sector count, by which boot code finds the volume on the disk; 0x80 is the BIOS
    // number of the first hard disk and 0xF8 the media byte of a fixed disk.
    if (hardDisk)
        argv.insert(argv.end(), {"--offset=" + std::to_string(offsetSectors), "-h",
                                 std::to_string(offsetSectors), "-D", "0x80", "-M", "0xF8"});
    argv.push_back(image.string());
    argv.push_back(std::to_string(sizeKb));
    Check(RunTool(argv), "mkfs.fat " + image.string());
}

}  // namespace

// The tool's full path: mkfs.fat and fsck.fat live in /usr/sbin, which a
// user's PATH often lacks.
std::string FindTool(const std::string& name) {
    // A name with a slash is taken as a path and returned without a search.
    if (name.find('/') != std::string::npos)
        return name;
    std::string path = std::string("/usr/sbin:/sbin:") + (getenv("PATH") ? getenv("PATH") : "");
    size_t at = 0;
    // The last element has no colon after it. There next becomes the length of the string and at
    // moves one past it, which ends the loop.
    while (at <= path.size()) {
        size_t next = path.find(':', at);
        if (next == std::string::npos)
            next = path.size();
        std::string candidate = path.substr(at, next - at) + "/" + name;
        // An empty element, as in "a::b", is skipped. It would otherwise turn into "/" plus the
        // name, a file in the root folder.
        if (next > at && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = next + 1;
    }
    throw std::runtime_error(name + " not found (install dosfstools, fdisk and mtools)");
}

// Starts the tool with three pipes, then feeds its input and drains both outputs in one poll loop,
// so neither side waits on a full pipe. A nonzero exit status is returned and not thrown; callers
// that need success pass the result to Check. Only a tool that cannot be found or started throws
// here.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input) {
    // Directories made by mmd get the default stamp of the files.
    const std::string epoch = std::to_string(static_cast<long long>(DosToUnix(0, 0)));
    std::vector<std::string> env = {
        "TZ=UTC",           "MTOOLSRC=/dev/null", "MTOOLS_SKIP_CHECK=1",
        "MTOOLS_NO_VFAT=1", "LC_ALL=C",           "SOURCE_DATE_EPOCH=" + epoch};
    // Only these three variables come from the caller's environment, so other user settings cannot
    // change the image.
    for (char** e = environ; *e; ++e) {
        std::string_view var(*e);
        std::string_view key = var.substr(0, var.find('='));
        if (key == "PATH" || key == "HOME" || key == "TMPDIR")
            env.emplace_back(var);
    }
    // These vectors hold pointers into the strings of env and argv. Adding to env after this point
    // could move its strings and leave the pointers dangling.
    std::vector<char*> envp, args;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Looked up before the pipes exist, so a missing tool throws without leaving descriptors open.
    // An empty argv throws at at(0).
    const std::string tool = FindTool(argv.at(0));

    int in[2], out[2], err[2];
    // With O_CLOEXEC the child does not inherit the parent's ends. If it kept the write end of its
    // own input it would never see the end of that input. The copies made by dup2 do not carry the
    // flag and stay open as 0, 1 and 2.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number directly, so strerror gets this value and not errno.
    if (spawned != 0) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        throw std::runtime_error("cannot start " + tool + ": " + std::strerror(spawned));
    }
    // The child has its own copies of these ends. Were the write ends kept open here, reading the
    // outputs would never reach their end and the loop below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    ToolResult result;
    size_t written = 0;
    // With no input the pipe is closed at once, so a tool that reads finds the end immediately.
    // The -1 makes poll skip the entry.
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    // A tool that stops reading its input must not end this process with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // The signal setting belongs to the whole process, so the earlier one is saved here and put
    // back after the loop.
    sigaction(SIGPIPE, &ignore, &previous);
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int open = 2;
    // Runs until both outputs have reached their end and the input is closed. A negative
    // descriptor marks a finished pipe, and poll ignores such entries.
    while (open > 0 || fds[2].fd >= 0) {
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is accepted as well, because a closed pipe may report only that. Data still
            // in it is read first, and only a read that returns nothing closes it.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buffer[65536];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        // A write may take only part of the input, so written keeps the position for the next
        // round. An error or a closed reader gives -1 and the rest is dropped, while the outputs
        // are still collected.
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = (fds[2].revents & POLLOUT)
                            ? write(fds[2].fd, input.data() + written, input.size() - written)
                            : -1;
            if (n > 0)
                written += static_cast<size_t>(n);
            if (n <= 0 || written == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool ended by a signal has no exit status and is given 128, so Check treats it as a
    // failure.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return result;
}

void AddFiles(const std::filesystem::path& image, uint64_t offset, const FileSystem& fs) {
    const std::string target = Mtools(image, offset);
    // Remembers the directories made in this call, since a second mmd for the same name would
    // fail.
    std::set<std::string> made;
    // Makes each level in turn, parents first: "A\B\C" runs mmd for A, then A\B, then A\B\C, and
    // skips those already in made.
    auto makeDirectory = [&](const std::string& dos) {
        std::string sofar;
        size_t at = 0;
        while (at <= dos.size()) {
            size_t next = dos.find('\\', at);
            if (next == std::string::npos)
                next = dos.size();
            if (!sofar.empty())
                sofar.push_back('\\');
            sofar.append(dos, at, next - at);
            if (made.insert(sofar).second)
                Check(RunTool({"mmd", "-i", target, UnixPath(sofar)}), "mmd " + sofar);
            at = next + 1;
        }
    };
    for (const std::string& dir : fs.directories)
        makeDirectory(dir);
    TempDir temp;
    int n = 0;
    for (const ImageFile& file : fs.files) {
        // A file in the root needs no directory, whether its path has no backslash or only a
        // leading one.
        size_t slash = file.path.rfind('\\');
        if (slash != std::string::npos && slash > 0 && !made.count(file.path.substr(0, slash)))
            makeDirectory(file.path.substr(0, slash));
        // The host copy gets a plain numbered name such as f0, so a DOS name never has to be valid
        // or unique on the host.
        std::string hostName = std::to_string(n++);
        hostName.insert(hostName.begin(), 'f');
        std::filesystem::path host = temp.Path() / hostName;
        {
            // The inner block closes the stream before the stamp is set. Data flushed later would
            // give the file the current time again.
            std::ofstream out(host, std::ios::binary);
            out.write(file.contents.data(), static_cast<std::streamsize>(file.contents.size()));
        }
        time_t when = DosToUnix(file.date, file.time);
        struct timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, host.c_str(), times, 0);
        // -m carries the host file's time into the image, and -o overwrites an existing name
        // without asking.
        Check(RunTool({"mcopy", "-i", target, "-m", "-o", host.string(), UnixPath(file.path)}),
              "mcopy " + file.path);
        // Each of the four bits is set or cleared explicitly, so nothing mcopy chose by itself
        // remains. Attributes 0x03 give +r +h -s -a.
        std::vector<std::string> attrib = {"mattrib", "-i", target};
        attrib.push_back(file.attributes & 0x01 ? "+r" : "-r");
        attrib.push_back(file.attributes & 0x02 ? "+h" : "-h");
        attrib.push_back(file.attributes & 0x04 ? "+s" : "-s");
        attrib.push_back(file.attributes & 0x20 ? "+a" : "-a");
        attrib.push_back(UnixPath(file.path));
        Check(RunTool(attrib), "mattrib " + file.path);
    }
}

namespace {

// The clusters of a file or directory as mshowfat lists them: runs in brackets,
// "::/A <3-5> <9>".
std::vector<uint32_t> ClustersOf(const std::filesystem::path& image, uint64_t offset,
                                 const std::string& dosPath) {
    ToolResult shown = RunTool({"mshowfat", "-i", Mtools(image, offset), UnixPath(dosPath)});
    Check(shown, "mshowfat " + dosPath);
    std::vector<uint32_t> clusters;
    // A run "<3-5>" adds 3, 4 and 5 and a single "<9>" adds 9, so the result keeps the order of
    // the chain.
    for (size_t open = shown.out.find('<'); open != std::string::npos;
         open = shown.out.find('<', open + 1)) {
        size_t close = shown.out.find('>', open);
        if (close == std::string::npos)
            break;
        std::string run = shown.out.substr(open + 1, close - open - 1);
        size_t dash = run.find('-');
        uint32_t from = static_cast<uint32_t>(std::stoul(run.substr(0, dash)));
        uint32_t to = dash == std::string::npos
                          ? from
                          : static_cast<uint32_t>(std::stoul(run.substr(dash + 1)));
        for (uint32_t c = from; c <= to; ++c)
            clusters.push_back(c);
    }
    // An empty file owns no cluster and ends here. Callers can therefore take the first or last
    // element without testing for an empty list.
    if (clusters.empty())
        throw std::runtime_error("mshowfat " + dosPath + ": no clusters in: " + shown.out);
    return clusters;
}

// "LOOP" or "A.TXT" as the 11 bytes of a directory entry.
std::string EntryName(const std::string& name) {
    // Both parts are filled with blanks or cut to 8 and 3 characters, and the dot is not stored:
    // "a.txt" becomes "A", seven blanks and "TXT".
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot),
                ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    base.resize(8, ' ');
    ext.resize(3, ' ');
    std::string out = base + ext;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

}  // namespace

namespace {

// Sets the FAT entry of one cluster, in every FAT copy of the volume at offset.
void SetFatEntry(const std::filesystem::path& image, uint64_t offset, uint32_t cluster,
                 uint32_t value) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    std::string boot(512, '\0');
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(boot.data(), 512);
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(boot[at]) |
                                     static_cast<uint8_t>(boot[at + 1]) << 8);
    };
    // FAT12 or FAT16 by the cluster count, as every FAT reader decides it.
    uint32_t sectors = word(19) ? word(19) : word(32) | word(34) << 16;
    uint32_t data =
        word(14) + static_cast<uint8_t>(boot[16]) * word(22) + (word(17) * 32 + 511) / 512;
    bool fat16 = (sectors - data) / static_cast<uint8_t>(boot[13]) >= 4085;
    for (uint32_t copy = 0; copy < static_cast<uint8_t>(boot[16]); ++copy) {
        uint64_t fat = offset + (uint64_t{word(14)} + uint64_t{copy} * word(22)) * 512;
        // A FAT16 entry takes two bytes, a FAT12 entry one and a half. Cluster 5 lies at byte 10
        // in the first and at byte 7 in the second.
        uint64_t at = fat + (fat16 ? 2 * cluster : cluster + cluster / 2);
        char pair[2];
        file.seekg(static_cast<std::streamoff>(at));
        file.read(pair, 2);
        uint32_t old = static_cast<uint8_t>(pair[0]) | static_cast<uint8_t>(pair[1]) << 8;
        // Two FAT12 entries share a byte, so four bits of the old pair belong to the neighbour and
        // are kept: the low four for an odd cluster, the high four for an even one. Writing 3 for
        // cluster 5 puts 0x003 in the upper twelve bits.
        uint32_t raw = fat16           ? value
                       : (cluster & 1) ? (old & 0x000F) | value << 4
                                       : (old & 0xF000) | value;
        pair[0] = static_cast<char>(raw & 0xFF);
        pair[1] = static_cast<char>(raw >> 8 & 0xFF);
        // Reading moved the position on, and a file stream needs a seek between a read and a
        // write.
        file.seekp(static_cast<std::streamoff>(at));
        file.write(pair, 2);
    }
    if (!file)
        throw std::runtime_error("cannot write " + image.string());
}

}  // namespace

// Points the last cluster's entry back at the first, so following the chain never meets an end
// mark. With the chain 3, 4, 5, 9 the entry of 9 becomes 3; a file of one cluster points at
// itself.
void LoopChain(const std::filesystem::path& image, uint64_t offset, const std::string& dosPath) {
    const std::vector<uint32_t> chain = ClustersOf(image, offset, dosPath);
    SetFatEntry(image, offset, chain.back(), chain.front());
}

// Marks the last cluster as free while the entry before it, or the directory entry of a
// one-cluster file, still leads to it.
void FreeLastCluster(const std::filesystem::path& image, uint64_t offset,
                     const std::string& dosPath) {
    SetFatEntry(image, offset, ClustersOf(image, offset, dosPath).back(), 0);
}

// Makes the directory entryPath start at the first cluster of targetPath, so entering it leads to
// the target's contents. If the target is one of its parents, the tree has no bottom.
void LoopDirectory(const std::filesystem::path& image, uint64_t offset,
                   const std::string& entryPath, const std::string& targetPath) {
    // mdir is used only as a test for existence: when it fails, the directory is made first.
    if (RunTool({"mdir", "-i", Mtools(image, offset), UnixPath(entryPath)}).status != 0)
        Check(RunTool({"mmd", "-i", Mtools(image, offset), UnixPath(entryPath)}),
              "mmd " + entryPath);
    const uint32_t target = ClustersOf(image, offset, targetPath).at(0);
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    auto read = [&](uint64_t at, size_t size) {
        std::string bytes(size, '\0');
        file.seekg(static_cast<std::streamoff>(offset + at));
        file.read(bytes.data(), static_cast<std::streamsize>(size));
        return bytes;
    };
    const std::string boot = read(0, 512);
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(boot[at]) |
                                     static_cast<uint8_t>(boot[at + 1]) << 8);
    };
    const uint32_t perCluster = static_cast<uint8_t>(boot[13]) * 512u;
    const uint32_t rootSector = word(14) + static_cast<uint8_t>(boot[16]) * word(22);
    const uint32_t dataSector = rootSector + (word(17) * 32 + 511) / 512;
    // The parent's directory as runs of bytes in the volume.
    std::vector<std::pair<uint64_t, uint32_t>> runs;
    size_t slash = entryPath.rfind('\\');
    if (slash == std::string::npos) {
        // The root directory of FAT12 and FAT16 is one fixed area in front of the data and has no
        // cluster chain.
        runs.push_back({uint64_t{rootSector} * 512, word(17) * 32});
    } else {
        // Cluster numbers start at 2, so 2 is subtracted. With 4 sectors per cluster, cluster 5
        // begins 12 sectors after the start of the data.
        for (uint32_t c : ClustersOf(image, offset, entryPath.substr(0, slash)))
            runs.push_back({(uint64_t{dataSector} + uint64_t{c - 2} * boot[13]) * 512, perCluster});
    }
    const std::string name =
        EntryName(slash == std::string::npos ? entryPath : entryPath.substr(slash + 1));
    for (const auto& [at, size] : runs) {
        const std::string bytes = read(at, size);
        for (size_t e = 0; e + 32 <= bytes.size(); e += 32) {
            // Bit 0x10 marks a directory, so a file or label with the same eleven characters is
            // passed over.
            if (bytes.compare(e, 11, name) != 0 || !(bytes[e + 11] & 0x10))
                continue;
            const char cluster[2] = {static_cast<char>(target & 0xFF),
                                     static_cast<char>(target >> 8)};
            // Bytes 26 and 27 of an entry hold its first cluster, low byte first. The rest of the
            // entry stays as it was.
            file.seekp(static_cast<std::streamoff>(offset + at + e + 26));
            file.write(cluster, 2);
            if (!file)
                throw std::runtime_error("cannot write " + image.string());
            return;
        }
    }
    throw std::runtime_error("no directory entry " + entryPath + " in " + image.string());
}

void MakeFloppyImage(const std::filesystem::path& image, const FileSystem& fs) {
    std::error_code ec;
    // mkfs.fat -C refuses to write over an existing file. A missing one is no error here, so the
    // code in ec is not looked at.
    std::filesystem::remove(image, ec);
    Format(image, 0, fs.sizeKb, fs, true, false);
    AddFiles(image, 0, fs);
}

// Works in a fixed order: empty file of full size, partition table, cleared sector counts, then
// the file systems. The returned extents keep the order of disk.partitions.
std::vector<Extent> MakeHardDiskImage(const std::filesystem::path& image, const HardDisk& disk) {
    if (disk.partitions.size() > 4)
        throw std::runtime_error("at most four primary partitions");
    std::error_code ec;
    std::filesystem::remove(image, ec);
    { std::ofstream create(image, std::ios::binary); }
    std::filesystem::resize_file(image, uint64_t{disk.sizeKb} * 1024);
    std::vector<Extent> extents;
    std::string script = "label: dos\nunit: sectors\n";
    uint32_t start = disk.firstSector;
    const uint32_t total = disk.sizeKb * 2;
    for (const PartitionSpec& p : disk.partitions) {
        // Size 0 takes all sectors up to the end of the disk. On a disk of 2048 KB with a start of
        // 63 that is 4096 - 63 = 4033.
        uint32_t count = p.sizeKb ? p.sizeKb * 2 : total - start;
        if (start + count > total)
            throw std::runtime_error("partitions larger than the disk");
        char line[128];
        std::snprintf(line, sizeof line, "start=%u, size=%u, type=%x%s\n", start, count, p.type,
                      p.active ? ", bootable" : "");
        script += line;
        extents.push_back({start, count});
        start += count;
    }
    Check(RunTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", image.string()}, script),
          "sfdisk " + image.string());
    for (size_t i = 0; i < disk.partitions.size(); ++i) {
        if (!disk.partitions[i].zeroSectors)
            continue;
        // sfdisk never writes an empty partition: its sector count is cleared here.
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        // The table begins at byte 446 with 16 bytes per entry, and the sector count is at byte 12
        // of an entry; for the second partition that is byte 474. The following partitions keep
        // their places, since their starts were worked out with the full size.
        file.seekp(static_cast<std::streamoff>(446 + 16 * i + 12));
        const char zeros[4] = {};
        file.write(zeros, sizeof zeros);
        if (!file)
            throw std::runtime_error("cannot write the partition table of " + image.string());
        extents[i].sectorCount = 0;
    }
    for (size_t i = 0; i < disk.partitions.size(); ++i) {
        const auto& fs = disk.partitions[i].fileSystem;
        if (!fs)
            continue;
        // Format takes the start in sectors and the size in KB, so an odd last sector stays
        // unused. AddFiles below takes the same start in bytes.
        Format(image, extents[i].firstSector, extents[i].sectorCount / 2, *fs, false, true);
        AddFiles(image, uint64_t{extents[i].firstSector} * 512, *fs);
    }
    return extents;
}

std::string ReadFile(const std::filesystem::path& image, uint64_t offset,
                     const std::string& dosPath) {
    // The target "-" makes mcopy write the file to its standard output, so the captured output is
    // the file's contents.
    ToolResult result =
        RunTool({"mcopy", "-i", Mtools(image, offset), "-n", UnixPath(dosPath), "-"});
    Check(result, "mcopy " + dosPath);
    return result.out;
}

std::string ListDirectory(const std::filesystem::path& image, uint64_t offset,
                          const std::string& dosPath) {
    // -a includes hidden files in the listing.
    ToolResult result = RunTool({"mdir", "-a", "-i", Mtools(image, offset), UnixPath(dosPath)});
    Check(result, "mdir " + dosPath);
    return result.out;
}

int CheckFileSystem(const std::filesystem::path& image, const Extent& volume, std::string& report) {
    // fsck.fat works on a whole file: a partition is checked in a copy of its own.
    TempDir temp;
    std::filesystem::path copy = temp.Path() / "volume.img";
    {
        // The block closes the copy before the check starts, so all buffered data is on disk by
        // then.
        std::ifstream in(image, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(uint64_t{volume.firstSector} * 512));
        std::vector<char> buffer(1 << 20);
        uint64_t left = uint64_t{volume.sectorCount} * 512;
        // Stops early if the image ends before the volume does. gcount then gives the bytes really
        // read, and the copy is that much shorter.
        while (left > 0 && in) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            in.read(buffer.data(), static_cast<std::streamsize>(n));
            out.write(buffer.data(), in.gcount());
            left -= static_cast<uint64_t>(in.gcount());
        }
    }
    // -n lets the check report problems without changing the copy. The status is handed to the
    // caller and not thrown, since a damaged volume can be the expected result.
    ToolResult result = RunTool({"fsck.fat", "-n", "-V", copy.string()});
    report = result.out + result.err;
    return result.status;
}

}  // namespace images
