// File layer: one sequential binary data file at a time, and the bulk integer buffer.
//
// Files are opened "wb"/"rb", so no line-end translation happens and the bytes are the
// same on every platform. Integers are 4 bytes little-endian whatever the host order.
// NOTE: a short read, a missing file or a call in the wrong mode never touches memory
// outside the buffers here; the header says what each call then returns.
#include "KIVOSys.h"

#include <climits> // Required for: INT_MAX
#include <cstdint> // Required for: uint32_t
#include <cstdio>  // Required for: fopen(), fread(), fwrite(), fgets(), printf()
#include <cstring> // Required for: memcpy(), strlen()

#include <fcntl.h>    // Required for: open()
#include <sys/stat.h> // Required for: fstat(), fchmod()
#include <cerrno>     // Required for: errno, EINTR
#include <unistd.h>   // Required for: fsync(), close(), read(), write(), unlink()

enum {
    PATH_CHARS = 8192, // Longest home + "/" + name incl. terminator
};

static FILE* MyOpenFile = nullptr; // The one open data file
// While a temporary twin is open for writing: its path and the path it replaces.
static char TempPath[PATH_CHARS] = {};
static char FinalPath[PATH_CHARS] = {};
static char LineSys[KIVOSys::LINE_CHARS] = {}; // Result of the last ReadString_Sys

static void PutLE32(unsigned char* out, int v) {
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) out[i] = (unsigned char)(u >> (8 * i));
}

static bool IsFolder(FILE* f) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens "%s/%s" (home, name), or with temp 1 its temporary twin (name + TEMP_SUFFIX).
static int Open(KIVOSys& sys, const char* home, const char* name, int writing, int temp = 0) {
    sys.CloseFile_Sys();
    char path[PATH_CHARS];
    const char* dir = home ? home : ".";
    int n = snprintf(path, sizeof path, "%s/%s%s", dir, name ? name : "",
                     temp ? KIVOSys::TEMP_SUFFIX : "");
    int m = temp ? snprintf(FinalPath, sizeof FinalPath, "%s/%s", dir, name ? name : "") : 0;
    int fits = name && n > 0 && n < (int)sizeof path && m >= 0 && m < (int)sizeof FinalPath;
    if (fits) MyOpenFile = fopen(path, writing ? "wb" : "rb");
    if (MyOpenFile && IsFolder(MyOpenFile)) { // "rb" opens a folder, but nothing can be read
        fclose(MyOpenFile);
        MyOpenFile = nullptr;
    }
    if (!MyOpenFile) {
        printf(writing ? "Error Writing File\n" : "Error Reading File\n");
        fflush(stdout);
        return 0;
    }
    sys.FileOpen = 1;
    sys.FileWriting = writing;
    sys.FileTemp = temp;
    if (temp) memcpy(TempPath, path, sizeof TempPath);
    return 1;
}

int KIVOSys::WriteFile_Sys(const char* home, const char* name) {
    return Open(*this, home, name, 1);
}
int KIVOSys::ReadFile_Sys(const char* home, const char* name) { return Open(*this, home, name, 0); }
int KIVOSys::WriteFileTemp_Sys(const char* home, const char* name) {
    return Open(*this, home, name, 1, 1);
}

int KIVOSys::RemoveFile_Sys(const char* home, const char* name) {
    char path[PATH_CHARS];
    int n = snprintf(path, sizeof path, "%s/%s", home ? home : ".", name ? name : "");
    if (!name || n <= 0 || n >= (int)sizeof path) return 0;
    return remove(path) == 0;
}

// The open file when it was opened for writing, else null.
static FILE* Writable(const KIVOSys& sys) {
    return sys.FileOpen && sys.FileWriting ? MyOpenFile : nullptr;
}
static FILE* Readable(const KIVOSys& sys) {
    return sys.FileOpen && !sys.FileWriting ? MyOpenFile : nullptr;
}

void KIVOSys::WriteInt_Sys(int v) {
    unsigned char b[4];
    PutLE32(b, v);
    if (FILE* f = Writable(*this)) fwrite(b, 1, 4, f);
}

void KIVOSys::WriteByte_Sys(char c) {
    if (FILE* f = Writable(*this)) fputc((unsigned char)c, f);
}

void KIVOSys::WriteBytes_Sys(const char* data, int n) {
    FILE* f = Writable(*this);
    if (f && data && n > 0) fwrite(data, 1, (size_t)n, f);
}

void KIVOSys::WriteString_Sys(const char* s) {
    FILE* f = Writable(*this);
    if (!f) return;
    size_t n = s ? strlen(s) : 0;
    if (n > (size_t)LINE_CHARS - 2) n = LINE_CHARS - 2; // Keeps one written line one read line
    if (n) fwrite(s, 1, n, f);
    fputc('\n', f);
}

void KIVOSys::BulkClear_Sys() { OutBufTo = 0; }

void KIVOSys::BulkInt_Sys(int v) {
    if (OutBufTo < 0 || OutBufTo > BULK_FILL_LIMIT) return;
    PutLE32(OutBufBulk + OutBufTo, v);
    OutBufTo += 4;
}

void KIVOSys::BulkWrite_Sys() {
    FILE* f = Writable(*this);
    if (f && OutBufTo > 0 && OutBufTo <= BULK_BYTES) fwrite(OutBufBulk, 1, (size_t)OutBufTo, f);
    OutBufTo = 0;
}

int KIVOSys::ReadInt_Sys() {
    FILE* f = Readable(*this);
    unsigned char b[4];
    if (!f || fread(b, 1, 4, f) != 4) return 0;
    uint32_t u = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return (int)u;
}

int KIVOSys::ReadByte_Sys() {
    FILE* f = Readable(*this);
    if (!f) return 0;
    int c = fgetc(f);
    return c == EOF ? -1 : c;
}

// NOTE: only a line end is removed, so a last line without one and the pieces of an
// overlong line come back complete. A piece that fills the buffer also takes a line end
// that directly follows it, so no empty piece appears. A zero byte ends the text.
const char* KIVOSys::ReadString_Sys() {
    FILE* f = Readable(*this);
    if (!f || !fgets(LineSys, sizeof LineSys, f)) {
        LineSys[0] = 0;
        return LineSys;
    }
    size_t n = strlen(LineSys);
    if (n > 0 && LineSys[n - 1] == '\n') {
        LineSys[n - 1] = 0;
    } else if (n == sizeof LineSys - 1) {
        int c = fgetc(f);
        if (c != '\n' && c != EOF) ungetc(c, f);
    }
    return LineSys;
}

int KIVOSys::FilePos_Sys() {
    if (!FileOpen || !MyOpenFile) return -1;
    long p = ftell(MyOpenFile);
    if (p < 0) return -1;
    return p > INT_MAX ? INT_MAX : (int)p;
}

int KIVOSys::FileSeek_Sys(int pos) {
    if (!FileOpen || !MyOpenFile || pos < 0) return -1;
    return fseek(MyOpenFile, (long)pos, SEEK_SET) == 0 ? 0 : -1;
}

int KIVOSys::FileSize_Sys() {
    struct stat st;
    if (!FileOpen || !MyOpenFile) return -1;
    if (FileWriting) fflush(MyOpenFile);
    if (fstat(fileno(MyOpenFile), &st) != 0 || st.st_size < 0) return -1;
    return st.st_size > INT_MAX ? INT_MAX : (int)st.st_size;
}

void KIVOSys::CloseFile_Sys() {
    if (MyOpenFile) fclose(MyOpenFile);
    if (MyOpenFile && FileTemp) remove(TempPath); // Never committed: the real file stays
    MyOpenFile = nullptr;
    FileOpen = 0;
    FileWriting = 0;
    FileTemp = 0;
}

// Makes a rename durable: the folder's entry is flushed too (best effort; some file
// systems refuse fsync on a folder, which loses nothing already written).
static void SyncFolderOf(const char* path) {
    char dir[PATH_CHARS];
    snprintf(dir, sizeof dir, "%s", path);
    char* cut = strrchr(dir, '/');
    if (!cut)
        snprintf(dir, sizeof dir, ".");
    else if (cut == dir)
        cut[1] = 0;
    else
        *cut = 0;
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// NOTE: the old file is replaced only after every byte of the new one reached the disk;
// any failure on the way removes the twin, keeps the old file and prints one line.
int KIVOSys::CommitFile_Sys() {
    if (!FileOpen || !MyOpenFile) return 0;
    if (!FileTemp) {
        CloseFile_Sys();
        return 1;
    }
    FILE* f = MyOpenFile;
    int ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    MyOpenFile = nullptr;
    FileOpen = FileWriting = FileTemp = 0;
    if (ok) ok = rename(TempPath, FinalPath) == 0;
    if (!ok) {
        remove(TempPath);
        printf("Error Writing File\n");
        fflush(stdout);
        return 0;
    }
    SyncFolderOf(FinalPath);
    return 1;
}

int KIVOSys::WriteWholeFile_Sys(const char* path, const void* data, int bytes, int ownerOnly) {
    char temp[PATH_CHARS];
    int n = snprintf(temp, sizeof temp, "%s%s", path ? path : "", TEMP_SUFFIX);
    if (!path || n <= 0 || n >= (int)sizeof temp || bytes < 0) {
        errno = ENAMETOOLONG;
        return 0;
    }
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) return 0;
    // A twin left by a crash keeps its old mode through O_CREAT: set it before any byte.
    if (ownerOnly && fchmod(fd, 0600) != 0) {
        int err = errno;
        close(fd);
        unlink(temp);
        errno = err;
        return 0;
    }
    const char* p = (const char*)data;
    int left = bytes, ok = 1;
    while (ok && left > 0) {
        ssize_t w = write(fd, p, (size_t)left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = 0;
        if (w > 0) {
            p += w;
            left -= (int)w;
        }
    }
    ok = ok && fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temp, path) == 0;
    if (!ok) {
        err = errno ? errno : err;
        unlink(temp);
        errno = err;
        return 0;
    }
    SyncFolderOf(path);
    return 1;
}

int KIVOSys::ReadWholeFile_Sys(const char* path, void* out, int cap) {
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return -1;
    struct stat st;
    int bad = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EISDIR);
    if (bad || cap < 0) {
        close(fd);
        errno = bad ? bad : EINVAL;
        return -1;
    }
    int got = 0, more = 1;
    while (got < cap) {
        ssize_t r = read(fd, (char*)out + got, (size_t)(cap - got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            return -1;
        }
        if (r == 0) {
            more = 0;
            break;
        }
        got += (int)r;
    }
    char extra;
    if (more && read(fd, &extra, 1) == 1) got = -2; // Larger than cap
    close(fd);
    return got;
}
