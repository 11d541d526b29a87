// Data files on the engine side: names are taken relative to userdir, the work is done by
// the file layer (ASys ..._Sys), which keeps the one open file and the bulk buffer.
#include "KIVOCore.h"

#include <cerrno>  // Required for: errno
#include <cstring> // Required for: strncpy(), strrchr(), strerror()

int KIVOCore::WriteFile(const std::string& name) {
    return ASys.WriteFile_Sys(userdir, name.c_str());
}
int KIVOCore::ReadFile(const std::string& name) { return ASys.ReadFile_Sys(userdir, name.c_str()); }

void KIVOCore::WriteInt(int v) { ASys.WriteInt_Sys(v); }
void KIVOCore::WriteByte(char c) { ASys.WriteByte_Sys(c); }
void KIVOCore::WriteBytes(const char* data, int n) { ASys.WriteBytes_Sys(data, n); }
void KIVOCore::WriteString(const std::string& s) { ASys.WriteString_Sys(s.c_str()); }
void KIVOCore::WriteLine(const std::string& s) { ASys.WriteString_Sys(s.c_str()); }

void KIVOCore::BulkClear() { ASys.BulkClear_Sys(); }
void KIVOCore::BulkInt(int v) { ASys.BulkInt_Sys(v); }
void KIVOCore::BulkWrite() { ASys.BulkWrite_Sys(); }

int KIVOCore::ReadInt() { return ASys.ReadInt_Sys(); }
int KIVOCore::ReadByte() { return ASys.ReadByte_Sys(); }
std::string KIVOCore::ReadLine() { return ASys.ReadString_Sys(); }

int KIVOCore::ReadString() {
    const char* line = ASys.ReadString_Sys();
    char* slot = NextTempstr();
    strncpy(slot, line, TEMPSTR_CHARS - 1); // A line holds at most 1023 characters
    slot[TEMPSTR_CHARS - 1] = 0;
    return TempstrUse;
}

int KIVOCore::FilePos() { return ASys.FilePos_Sys(); }
int KIVOCore::FileSeek(int pos) { return ASys.FileSeek_Sys(pos); }
void KIVOCore::CloseFile() { ASys.CloseFile_Sys(); }

int KIVOCore::WriteFileTemp(const std::string& name) {
    return ASys.WriteFileTemp_Sys(userdir, name.c_str());
}
int KIVOCore::CommitFile() { return ASys.CommitFile_Sys(); }
int KIVOCore::RemoveFile(const std::string& name) {
    return ASys.RemoveFile_Sys(userdir, name.c_str());
}
int KIVOCore::FileSize() { return ASys.FileSize_Sys(); }

// The folder part of userdir/name is created first, so "Replays/last.replay" just works.
const char* KIVOCore::SaveUserFile(const char* name, const void* data, int bytes, int ownerOnly) {
    const char* path = fstr("%s/%s", userdir, name);
    const char* cut = strrchr(path, '/');
    if (cut && cut != path) {
        const char* folder = fstr("%.*s", (int)(cut - path), path);
        if (!ASys.MakeFolders_Sys(folder)) return "the folder cannot be made";
    }
    if (ASys.WriteWholeFile_Sys(path, data, bytes, ownerOnly)) return nullptr;
    return strerror(errno);
}

int KIVOCore::LoadUserFile(const char* name, void* out, int cap) {
    return ASys.ReadWholeFile_Sys(fstr("%s/%s", userdir, name), out, cap);
}
