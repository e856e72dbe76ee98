// The DOS handle and file services (3Ch-43h, 56h, 57h, 5Bh, 4400h) over any drive.
#include <algorithm>
#include <chrono>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/dos_path.h"
#include "platform/machine/machine_state.h"
#include "platform/write_faults.h"

namespace platform::dos {
namespace {

using Kind = OpenHandle::Kind;

// Gives the lowest free number but does not reserve it: the slot stays empty until the caller
// stores an OpenHandle there, so nothing in between may take a handle.
DosError FreeSlot(MachineState& state, Handle& handle) {
    for (size_t i = 0; i < state.handles.size(); ++i)
        if (!state.handles[i]) {
            handle = static_cast<Handle>(i);
            return DosError::None;
        }
    return DosError::TooManyOpenFiles;
}

// The pointer leads into the handle table itself and is good only until that slot is reset.
// Numbers past the table and free slots both give null, which callers turn into InvalidHandle.
OpenHandle* Find(MachineState& state, Handle handle) {
    if (handle >= state.handles.size() || !state.handles[handle])
        return nullptr;
    return &*state.handles[handle];
}

DosError OpenDevice(MachineState& state, const DosPath& path, uint8_t access, Handle& handle) {
    // Only CON and NUL can be opened. The other names DeviceFor knows, such as PRN or COM1, are
    // refused here, so the choice of kind below has just two cases.
    if (path.device == DosPath::Device::Other)
        return DosError::AccessDenied;
    if (path.Parent() != "\\") {
        // As under DOS, DIR\NUL exists only where DIR does.
        DirEntry dir;
        DosError e = CallDrive(state, path.drive, false,
                               [&] { return state.drives[path.drive]->Stat(path.Parent(), dir); });
        if (Failed(e))
            return e == DosError::FileNotFound ? DosError::PathNotFound : e;
        if (!(dir.attributes & kDirectory))
            return DosError::PathNotFound;
    }
    // The slot is sought after the directory check, so a missing directory is reported even when
    // the handle table is full.
    Handle slot = 0;
    if (DosError e = FreeSlot(state, slot); Failed(e))
        return e;
    OpenHandle opened;
    opened.kind = path.device == DosPath::Device::Con ? Kind::Console : Kind::Null;
    opened.access = access;
    state.handles[slot] = std::move(opened);
    handle = slot;
    return DosError::None;
}

DosError OpenFileAt(MachineState& state, const DosPath& path, uint8_t access, bool create,
                    uint8_t attributes, Handle& handle) {
    // The slot is found before the drive is touched. With a full handle table the call ends here,
    // and CreateFile cannot leave behind a file that no handle refers to.
    Handle slot = 0;
    if (DosError e = FreeSlot(state, slot); Failed(e))
        return e;
    Drive& drive = *state.drives[path.drive];
    std::unique_ptr<DriveFile> file;
    DosError e;
    if (create) {
        if (write_faults::TakeFault())
            return DosError::AccessDenied;
        e = CallDrive(state, path.drive, true,
                      [&] { return drive.CreateFile(path.path, attributes, file); });
    } else {
        // Opening for writing first looks at the entry, so read-only files, directories and labels
        // are refused before OpenFile is called. A read-only open skips this extra call and leaves
        // such names to OpenFile.
        if (access != kOpenRead) {
            DirEntry entry;
            e = CallDrive(state, path.drive, false, [&] { return drive.Stat(path.path, entry); });
            if (Failed(e))
                return e;
            if (entry.attributes & (kReadOnly | kDirectory | kVolumeLabel))
                return DosError::AccessDenied;
        }
        e = CallDrive(state, path.drive, access != kOpenRead,
                      [&] { return drive.OpenFile(path.path, access != kOpenRead, file); });
    }
    if (Failed(e))
        return e;
    // The slot and the caller's handle are filled only once the drive has delivered the file, so a
    // failure leaves both unchanged. The drive index is kept because later calls on the handle
    // pass it to CallDrive.
    OpenHandle opened;
    opened.kind = Kind::File;
    opened.drive = path.drive;
    opened.file = std::move(file);
    opened.access = access;
    state.handles[slot] = std::move(opened);
    handle = slot;
    return DosError::None;
}

}  // namespace

DosError Open(std::string_view path, uint8_t mode, Handle& handle) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    // Only the low three bits choose the access: mode 0x42 gives 2, and the higher bits are
    // ignored. Values above kOpenReadWrite are rejected before the path is even resolved.
    uint8_t access = mode & 0x07;
    if (access > kOpenReadWrite)
        return DosError::InvalidAccessCode;
    ScratchPath scratch(state);
    DosPath& resolved = *scratch;
    if (DosError e = ResolvePath(state, path, resolved); Failed(e))
        return e;
    if (resolved.path == "\\")
        return DosError::AccessDenied;
    if (resolved.device != DosPath::Device::None)
        return OpenDevice(state, resolved, access, handle);
    MachineState::LastRead& last = state.lastRead;
    // A file closed moments ago after plain reading can be taken up again without going through
    // OpenFileAt. Drive, path and age must all fit. Reopen stands last so that it is called only
    // when everything else matches.
    if (access == kOpenRead && last.closed && last.drive == resolved.drive &&
        last.path == resolved.path &&
        std::chrono::steady_clock::now() - last.closedAt <= MachineState::LastRead::kMoment &&
        last.closed->Reopen()) {
        Handle slot = 0;
        if (DosError e = FreeSlot(state, slot); Failed(e))
            return e;
        OpenHandle opened;
        opened.kind = Kind::File;
        opened.drive = resolved.drive;
        // The move empties last.closed, so the kept file has one owner again. Close may put it
        // back when this handle is done.
        opened.file = std::move(last.closed);
        opened.access = access;
        state.handles[slot] = std::move(opened);
        last.handle = handle = slot;
        return DosError::None;
    }
    // Let go before the drive is asked, so a file kept from an earlier read is no longer held
    // while OpenFileAt opens this one, perhaps the same file for writing.
    last.closed.reset();
    DosError e = OpenFileAt(state, resolved, access, false, 0, handle);
    // Only opens for reading are remembered, since Close keeps no other kind. The swap moves the
    // path without copying it, and afterwards resolved holds the previous path.
    if (!Failed(e) && access == kOpenRead) {
        last.drive = resolved.drive;
        last.path.swap(resolved.path);  // resolved goes out of use here
        last.handle = handle;
    }
    return e;
}

DosError Create(std::string_view path, uint8_t attributes, Handle& handle) {
    MachineState& state = CurrentState();
    DosPath resolved;
    if (DosError e = BeginPathCall(state, path, resolved); Failed(e))
        return e;
    // Directories and volume labels are not made through this service, and the root has no name
    // that could be created.
    if (resolved.path == "\\" || (attributes & (kDirectory | kVolumeLabel)))
        return DosError::AccessDenied;
    if (resolved.device != DosPath::Device::None)
        return OpenDevice(state, resolved, kOpenReadWrite, handle);
    // The handle can be written even when the new file gets the read-only attribute, because
    // OpenFileAt checks attributes only when it opens an existing file. Attribute bits outside
    // these four are dropped.
    return OpenFileAt(state, resolved, kOpenReadWrite, true,
                      attributes & (kReadOnly | kHidden | kSystem | kArchive), handle);
}

DosError CreateNew(std::string_view path, uint8_t attributes, Handle& handle) {
    MachineState& state = CurrentState();
    DosPath resolved;
    if (DosError e = BeginPathCall(state, path, resolved); Failed(e))
        return e;
    if (resolved.device != DosPath::Device::None)
        return DosError::FileExists;
    // The root skips the lookup and goes on to Create, which answers AccessDenied.
    if (resolved.path != "\\") {
        DirEntry entry;
        DosError e = CallDrive(state, resolved.drive, false, [&] {
            return state.drives[resolved.drive]->Stat(resolved.path, entry);
        });
        // Any entry counts, so a directory of that name gives FileExists too. FileNotFound is the
        // only answer that lets the creation go on; a missing path or a drive error goes back to
        // the caller.
        if (e == DosError::None)
            return DosError::FileExists;
        if (e != DosError::FileNotFound)
            return e;
    }
    return Create(path, attributes, handle);
}

DosError Close(Handle handle) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    OpenHandle* open = Find(state, handle);
    if (!open)
        return DosError::InvalidHandle;
    DosError result = DosError::None;
    if (open->kind == Kind::File && open->file) {
        // The flush comes first so that the stamp is set after the data is out. A stamp chosen
        // with SetFileStamp is put on again if the handle has written, since writing may have
        // changed the file's time. If the flush fails, the stamp is not tried.
        result = CallDrive(state, open->drive, true, [&] { return open->file->Flush(); });
        if (open->stamp && open->written && !Failed(result))
            result = CallDrive(state, open->drive, true,
                               [&] { return open->file->SetStamp(*open->stamp); });
    }
    MachineState::LastRead& last = state.lastRead;
    if (handle == last.handle) {
        // Forgets the number at once, so a later file given the same handle is not mistaken for
        // the remembered one.
        last.handle = MachineState::kHandles;
        // Only a file that was opened for reading, never written or stamped, and closed without
        // error may be kept. The remembered path is already in last.path from Open, so only the
        // file and the time are stored here.
        if (!Failed(result) && open->kind == Kind::File && open->file &&
            open->access == kOpenRead && !open->written && !open->stamp &&
            open->file->KeepForReopen()) {
            last.closed = std::move(open->file);
            last.closedAt = std::chrono::steady_clock::now();
        }
    }
    // The slot is freed even when the flush or stamp failed: the caller gets the error, but the
    // handle is gone. This must come last, as open points into the slot.
    state.handles[handle].reset();
    return result;
}

DosError Read(Handle handle, std::span<uint8_t> buffer, uint16_t& count) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    // Cleared before the checks, so a call that fails reports 0 bytes.
    count = 0;
    OpenHandle* open = Find(state, handle);
    if (!open)
        return DosError::InvalidHandle;
    if (open->access == kOpenWrite)
        return DosError::AccessDenied;
    if (open->kind != Kind::File)
        return DosError::None;  // devices give no input here: end of file
    // The count returned has 16 bits, so one call reads at most 65535 bytes. A buffer of 70000 is
    // cut to that, and the rest is left for the next call.
    buffer = buffer.first(std::min<size_t>(buffer.size(), 0xFFFF));
    uint32_t got = 0;
    DosError e = CallDrive(state, open->drive, false,
                           [&] { return open->file->ReadAt(open->position, buffer, got); });
    if (Failed(e))
        return e;
    // Moves on by what was really read, not by what was asked for. Fewer bytes, or none, is still
    // success.
    open->position += got;
    count = static_cast<uint16_t>(got);
    return DosError::None;
}

DosError Write(Handle handle, std::span<const uint8_t> data, uint16_t& count) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    count = 0;
    OpenHandle* open = Find(state, handle);
    if (!open)
        return DosError::InvalidHandle;
    if (open->access == kOpenRead)
        return DosError::AccessDenied;
    // The same 16-bit limit as in Read. It also keeps the casts of data.size() below from losing
    // anything.
    data = data.first(std::min<size_t>(data.size(), 0xFFFF));
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    switch (open->kind) {
        case Kind::Stdout:
            console::WriteStdout(text);
            count = static_cast<uint16_t>(data.size());
            return DosError::None;
        case Kind::Stderr:
        case Kind::Console:
            console::WriteConsole(text);
            count = static_cast<uint16_t>(data.size());
            return DosError::None;
        // Output to these is thrown away but reported as fully written, so the program carries on.
        case Kind::Null:
        case Kind::Stdin:
            count = static_cast<uint16_t>(data.size());
            return DosError::None;
        case Kind::File:
            break;
    }
    // A write with data answers success with a count of 0, the sign of a full disk. An empty write
    // has no count that could show this, so it gets an error instead.
    if (write_faults::TakeFault())
        return data.empty() ? DosError::AccessDenied : DosError::None;  // nothing written
    DosError e;
    // An empty write sets the file's length to the current position: at position 100 the file
    // becomes 100 bytes long, whether it was longer or shorter. SetLength relies on this.
    if (data.empty()) {
        e = CallDrive(state, open->drive, true,
                      [&] { return open->file->SetLength(open->position); });
        // Function 40h knows no disk-full error: a file that cannot grow is access denied.
        if (e == DosError::DiskFull)
            return DosError::AccessDenied;
        if (Failed(e))
            return e;
    } else {
        uint32_t put = 0;
        e = CallDrive(state, open->drive, true,
                      [&] { return open->file->WriteAt(open->position, data, put); });
        if (e == DosError::DiskFull)
            e = DosError::None;  // a short count tells the program the disk is full
        if (Failed(e))
            return e;
        // After a full disk, put holds the part that did fit, and the position moves past just
        // that part.
        open->position += put;
        count = static_cast<uint16_t>(put);
    }
    // Close reads this flag twice: to put a chosen stamp back on, and to decide that the file may
    // not be kept for reopening.
    open->written = true;
    return DosError::None;
}

DosError Seek(Handle handle, int32_t offset, uint8_t origin, uint32_t& position) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    OpenHandle* open = Find(state, handle);
    if (!open)
        return DosError::InvalidHandle;
    if (origin > kSeekEnd)
        return DosError::InvalidFunction;
    // Devices have no position, so any valid seek on one succeeds and reports 0.
    if (open->kind != Kind::File) {
        position = 0;
        return DosError::None;
    }
    // The origin was checked above, so the last branch can only be kSeekEnd. The sum is unsigned
    // and wraps: from position 4, an offset of -10 gives 4294967290.
    uint32_t base = origin == kSeekSet       ? 0
                    : origin == kSeekCurrent ? open->position
                                             : open->file->Length();
    // DOS keeps the 32-bit result as it is, also "before" the start of the file.
    open->position = base + static_cast<uint32_t>(offset);
    position = open->position;
    return DosError::None;
}

DosError SetLength(Handle handle, uint32_t length) {
    uint32_t position = 0;
    // The cast to a signed offset loses nothing, since Seek turns it back to unsigned and adds it
    // to 0: a length of 3000000000 arrives unchanged. Afterwards the file position is at the new
    // end.
    if (DosError e = Seek(handle, static_cast<int32_t>(length), kSeekSet, position); Failed(e))
        return e;
    uint16_t count = 0;
    // The empty write does the cutting or growing, so Write's access check, fault check and
    // disk-full answer hold here too.
    return Write(handle, {}, count);
}

DosError Delete(std::string_view path) {
    MachineState& state = CurrentState();
    DosPath resolved;
    if (DosError e = BeginPathCall(state, path, resolved); Failed(e))
        return e;
    if (resolved.path == "\\" || resolved.device != DosPath::Device::None)
        return DosError::AccessDenied;
    if (write_faults::TakeFault())
        return DosError::AccessDenied;
    return CallDrive(state, resolved.drive, true,
                     [&] { return state.drives[resolved.drive]->DeleteFile(resolved.path); });
}

DosError Rename(std::string_view from, std::string_view to) {
    MachineState& state = CurrentState();
    DosPath source, target;
    if (DosError e = BeginPathCall(state, from, source); Failed(e))
        return e;
    // The call as a whole was begun with the source path, so the target only needs resolving.
    if (DosError e = ResolvePath(state, to, target); Failed(e))
        return e;
    // Compared before the root and device checks, so names on two drives give NotSameDevice
    // whatever else is wrong with them.
    if (source.drive != target.drive)
        return DosError::NotSameDevice;
    if (source.path == "\\" || target.path == "\\" || source.device != DosPath::Device::None ||
        target.device != DosPath::Device::None)
        return DosError::AccessDenied;
    if (write_faults::TakeFault())
        return DosError::AccessDenied;
    return CallDrive(state, source.drive, true,
                     [&] { return state.drives[source.drive]->Rename(source.path, target.path); });
}

DosError GetAttributes(std::string_view path, uint8_t& attributes) {
    MachineState& state = CurrentState();
    DosPath resolved;
    if (DosError e = BeginPathCall(state, path, resolved); Failed(e))
        return e;
    // The root has no directory entry of its own to take attributes from, so it counts as not
    // found, as device names do below.
    if (resolved.path == "\\")
        return DosError::FileNotFound;
    if (resolved.device != DosPath::Device::None)
        return DosError::FileNotFound;
    DirEntry entry;
    DosError e = CallDrive(state, resolved.drive, false, [&] {
        return state.drives[resolved.drive]->Stat(resolved.path, entry);
    });
    if (Failed(e))
        return e;
    attributes = entry.attributes;
    return DosError::None;
}

DosError SetAttributes(std::string_view path, uint8_t attributes) {
    MachineState& state = CurrentState();
    DosPath resolved;
    if (DosError e = BeginPathCall(state, path, resolved); Failed(e))
        return e;
    if (resolved.path == "\\" || resolved.device != DosPath::Device::None ||
        (attributes & kVolumeLabel))
        return DosError::AccessDenied;
    // The present entry is needed for its directory bit, which is carried over into the new
    // attributes. A missing file ends the call here.
    DirEntry entry;
    Drive& drive = *state.drives[resolved.drive];
    DosError e =
        CallDrive(state, resolved.drive, false, [&] { return drive.Stat(resolved.path, entry); });
    if (Failed(e))
        return e;
    // The directory bit is the entry's own, whatever the caller passes.
    uint8_t wanted =
        static_cast<uint8_t>((attributes & (kReadOnly | kHidden | kSystem | kArchive)) |
                             (entry.attributes & kDirectory));
    // Passing the directory bit is fine for a directory but cannot turn a file into one. Hiding a
    // directory works with or without the bit: both end as kHidden plus kDirectory.
    if ((attributes & kDirectory) && !(entry.attributes & kDirectory))
        return DosError::AccessDenied;
    if (write_faults::TakeFault())
        return DosError::AccessDenied;
    return CallDrive(state, resolved.drive, true,
                     [&] { return drive.SetAttributes(resolved.path, wanted); });
}

DosError GetFileStamp(Handle handle, DosStamp& stamp) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    OpenHandle* open = Find(state, handle);
    if (!open)
        return DosError::InvalidHandle;
    if (open->kind != Kind::File) {
        stamp = {};
        return DosError::None;
    }
    // A stamp set through this handle is answered from memory, so later writes do not alter what
    // the program reads back.
    if (open->stamp) {
        stamp = *open->stamp;
        return DosError::None;
    }
    return CallDrive(state, open->drive, false, [&] { return open->file->GetStamp(stamp); });
}

DosError SetFileStamp(Handle handle, DosStamp stamp) {
    MachineState& state = CurrentState();
    state.CheckBreak();
    OpenHandle* open = Find(state, handle);
    if (!open)
        return DosError::InvalidHandle;
    if (open->kind != Kind::File)
        return DosError::None;
    if (write_faults::TakeFault())
        return DosError::AccessDenied;
    // DOS keeps the stamp for any handle, also one opened for reading.
    DosError e = CallDrive(state, open->drive, true, [&] { return open->file->SetStamp(stamp); });
    // Kept only if the drive took it. GetFileStamp then answers with it, and Close sets it again
    // if the handle has written.
    if (!Failed(e))
        open->stamp = stamp;
    return e;
}

// False covers a closed or invalid handle as well as a file, so it does not prove that the handle
// is open.
bool IsDevice(Handle handle) {
    MachineState& state = CurrentState();
    OpenHandle* open = Find(state, handle);
    return open && open->kind != Kind::File;
}

}  // namespace platform::dos
