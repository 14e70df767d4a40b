#!/usr/bin/python3
"""A CD-ROM drive emulated at the kernel's interface, for tests.

A umockdev testbed holds a block device sr0 (sysfs, udev properties, a
/dev/cdrom link); its ioctls are answered here from a disc image the test
made (a cue sheet over one raw file). Programs started with
LD_PRELOAD=libumockdev-preload.so.0 and the printed UMOCKDEV_DIR see a drive.
A test drives the tray and the faults through a line protocol on a Unix
socket (see README.md). Where libcdio relies on what the kernel does between
a program and the drive (retries while the drive spins up, swallowed unit
attentions, the media-changed flag), the kernel is imitated.
"""

import argparse
import errno
import mmap
import os
import re
import shutil
import signal
import socket
import struct
import sys
import time

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import GLib, UMockdev  # noqa: E402

SECTOR = 2352
PREGAP = 150  # the lead-in's two seconds before LSN 0

# Linux ioctl numbers (linux/cdrom.h, linux/fs.h, scsi/scsi_ioctl.h).
CDROMSTOP = 0x5307
CDROMSTART = 0x5308
CDROMEJECT = 0x5309
CDROMREADTOCHDR = 0x5305
CDROMREADTOCENTRY = 0x5306
CDROMSUBCHNL = 0x530B
CDROMMULTISESSION = 0x5310
CDROMVOLREAD = 0x5313
CDROM_GET_MCN = 0x5311
CDROMCLOSETRAY = 0x5319
CDROM_SELECT_SPEED = 0x5322
CDROM_MEDIA_CHANGED = 0x5325
CDROM_DRIVE_STATUS = 0x5326
CDROM_DISC_STATUS = 0x5327
CDROM_LOCKDOOR = 0x5329
CDROM_GET_CAPABILITY = 0x5331
DVD_READ_STRUCT = 0x5390
CDROM_SEND_PACKET = 0x5393
SCSI_IOCTL_GET_IDLUN = 0x5382
SCSI_IOCTL_GET_BUS_NUMBER = 0x5386
BLKRRPART = 0x125F

# The structures behind the pointer arguments, in bytes (x86-64).
STRUCT_SIZES = {
    CDROMREADTOCHDR: 2,
    CDROMREADTOCENTRY: 12,
    CDROMSUBCHNL: 16,
    CDROMMULTISESSION: 8,
    CDROM_GET_MCN: 14,
    CDROMVOLREAD: 4,
    CDROM_SEND_PACKET: 64,
    SCSI_IOCTL_GET_IDLUN: 8,
    SCSI_IOCTL_GET_BUS_NUMBER: 4,
}

CDS_NO_DISC, CDS_TRAY_OPEN, CDS_DRIVE_NOT_READY, CDS_DISC_OK = 1, 2, 3, 4
CDS_AUDIO, CDS_DATA_1, CDS_MIXED = 100, 101, 105
CDROM_LBA, CDROM_MSF = 1, 2
CDROM_AUDIO_NO_STATUS = 0x15
# Close tray, open tray, lock, select speed, multisession, MCN, media changed,
# audio, reset, drive status, generic packet; no DVD.
CAPABILITY = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x800 | 0x1000

# Sense keys and codes.
NOT_READY, MEDIUM_ERROR, ILLEGAL_REQUEST, UNIT_ATTENTION = 2, 3, 5, 6
SENSE_BECOMING_READY = (NOT_READY, 0x04, 0x01)
SENSE_NO_MEDIUM_CLOSED = (NOT_READY, 0x3A, 0x01)
SENSE_NO_MEDIUM_OPEN = (NOT_READY, 0x3A, 0x02)
SENSE_UNRECOVERED = (MEDIUM_ERROR, 0x11, 0x05)
SENSE_BAD_OPCODE = (ILLEGAL_REQUEST, 0x20, 0x00)
SENSE_LBA_RANGE = (ILLEGAL_REQUEST, 0x21, 0x00)
SENSE_BAD_FIELD = (ILLEGAL_REQUEST, 0x24, 0x00)
SENSE_BAD_MODE = (ILLEGAL_REQUEST, 0x64, 0x00)
SENSE_MEDIUM_CHANGED = (UNIT_ATTENTION, 0x28, 0x00)

# The kernel's sr driver retries a command while the drive becomes ready:
# ten times, two seconds apart, then answers ENOMEDIUM.
KERNEL_RETRY_S = 2.0
KERNEL_RETRIES = 10

# GET EVENT STATUS NOTIFICATION media event codes.
EV_NONE, EV_EJECT_REQUEST, EV_NEW_MEDIA, EV_MEDIA_REMOVAL = 0, 1, 2, 3


def msf(lba):
    """Minutes, seconds, frames of an absolute disc time in frames."""
    return lba // (60 * 75), (lba // 75) % 60, lba % 75


def crc16_ccitt(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc ^ 0xFFFF


class Track:
    def __init__(self, number, audio):
        self.number = number
        self.audio = audio
        self.start = None  # LSN of INDEX 01
        self.title = None
        self.performer = None

    @property
    def control(self):
        return 0x0 if self.audio else 0x4


class Disc:
    """A disc read from a cue sheet over one raw file of 2352-byte sectors."""

    def __init__(self, cue_path):
        self.path = cue_path
        self.title = None
        self.performer = None
        self.mcn = None
        self.tracks = []
        folder = os.path.dirname(os.path.abspath(cue_path))
        bin_name = None
        with open(cue_path, encoding="utf-8") as cue:
            for line_number, raw in enumerate(cue, 1):
                line = raw.strip()
                if not line or line.startswith("REM"):
                    continue
                word, _, rest = line.partition(" ")
                word = word.upper()
                rest = rest.strip()
                current = self.tracks[-1] if self.tracks else None
                if word == "FILE":
                    if bin_name is not None:
                        raise ValueError(f"{cue_path}:{line_number}: one FILE only")
                    match = re.fullmatch(r'"([^"]+)"\s+BINARY', rest) or re.fullmatch(r"(\S+)\s+BINARY", rest)
                    if not match:
                        raise ValueError(f"{cue_path}:{line_number}: FILE \"name\" BINARY expected")
                    bin_name = match.group(1)
                elif word == "TRACK":
                    match = re.fullmatch(r"(\d\d)\s+(AUDIO|MODE1/2352|MODE2/2352)", rest)
                    if not match:
                        raise ValueError(f"{cue_path}:{line_number}: TRACK nn AUDIO|MODE1/2352 expected")
                    number = int(match.group(1))
                    if number != len(self.tracks) + 1:
                        raise ValueError(f"{cue_path}:{line_number}: tracks must count up from 1")
                    self.tracks.append(Track(number, match.group(2) == "AUDIO"))
                elif word == "INDEX":
                    match = re.fullmatch(r"(\d\d)\s+(\d\d):(\d\d):(\d\d)", rest)
                    if not match or current is None:
                        raise ValueError(f"{cue_path}:{line_number}: INDEX nn mm:ss:ff in a track expected")
                    m, s, f = (int(g) for g in match.groups()[1:])
                    if int(match.group(1)) == 1:
                        current.start = (m * 60 + s) * 75 + f
                elif word in ("TITLE", "PERFORMER"):
                    text = rest[1:-1] if len(rest) >= 2 and rest[0] == rest[-1] == '"' else rest
                    setattr(current if current is not None else self, word.lower(), text)
                elif word == "CATALOG":
                    if not re.fullmatch(r"\d{13}", rest):
                        raise ValueError(f"{cue_path}:{line_number}: CATALOG needs 13 digits")
                    self.mcn = rest
                elif word in ("FLAGS", "ISRC", "PREGAP", "POSTGAP"):
                    continue
                else:
                    raise ValueError(f"{cue_path}:{line_number}: unknown word {word}")
        if bin_name is None or not self.tracks:
            raise ValueError(f"{cue_path}: a FILE and at least one TRACK are needed")
        if any(t.start is None for t in self.tracks):
            raise ValueError(f"{cue_path}: every track needs INDEX 01")
        starts = [t.start for t in self.tracks]
        if starts != sorted(set(starts)):
            raise ValueError(f"{cue_path}: tracks must start in order")
        with open(os.path.join(folder, bin_name), "rb") as data:
            size = os.fstat(data.fileno()).st_size
            if size % SECTOR or size // SECTOR <= starts[-1]:
                raise ValueError(f"{cue_path}: the data file must be whole sectors past the last track's start")
            self.sectors = mmap.mmap(data.fileno(), 0, prot=mmap.PROT_READ) if size else b""
        self.leadout = size // SECTOR

    def track_of(self, lsn):
        found = self.tracks[0]
        for track in self.tracks:
            if track.start <= lsn:
                found = track
        return found

    def disc_status(self):
        kinds = {t.audio for t in self.tracks}
        if kinds == {True}:
            return CDS_AUDIO
        return CDS_DATA_1 if kinds == {False} else CDS_MIXED

    def cd_text_packs(self):
        """CD-Text block 0 (English): titles, performers and the size packs."""
        packs = []
        counts = {}
        for kind, attr in ((0x80, "title"), (0x81, "performer")):
            texts = [getattr(self, attr)] + [getattr(t, attr) for t in self.tracks]
            if all(t is None for t in texts):
                continue
            stream = []  # (track of the text's start, bytes)
            for number, text in enumerate(texts):
                stream.append((number, (text or "").encode("latin-1", "replace") + b"\0"))
            flat = b""
            owners = []
            for number, data in stream:
                owners += [number] * len(data)
                flat += data
            for offset in range(0, len(flat), 12):
                chunk = flat[offset : offset + 12].ljust(12, b"\0")
                owner = owners[offset]
                # Characters of the owner's text before this pack (0-15).
                first = owners.index(owner)
                position = min(offset - first, 15)
                packs.append([kind, owner, 0, position, *chunk])
            counts[kind] = sum(1 for p in packs if p[0] == kind)
        if not packs:
            return b""
        size_info = [0] * 36
        size_info[0] = 0x00  # ISO 8859-1
        size_info[1] = 1
        size_info[2] = len(self.tracks)
        size_info[3] = 0x00  # no copy protection
        total = len(packs) + 3
        for kind, count in counts.items():
            size_info[4 + (kind - 0x80)] = count
        size_info[4 + 0x0F] = 3
        size_info[20] = total - 1  # last sequence number of block 0
        size_info[28] = 0x09  # English
        for i in range(3):
            packs.append([0x8F, i, 0, 0, *size_info[i * 12 : i * 12 + 12]])
        out = b""
        for sequence, pack in enumerate(packs):
            pack[2] = sequence
            body = bytes(pack)
            out += body + struct.pack(">H", crc16_ccitt(body))
        return out


class FaultySector:
    def __init__(self, count):
        self.remaining = count  # None: always


class Drive:
    """The drive's state, its answers to MMC commands and to the kernel's ioctls."""

    def __init__(self, args, emit_uevent):
        self.emit_uevent = emit_uevent
        self.disc = Disc(args.disc) if args.disc else None
        self.tray_open = args.tray_open
        self.locked = False  # the door: PREVENT ALLOW MEDIUM REMOVAL or CDROM_LOCKDOOR
        self.keep_locked = False  # CDROM_LOCKDOOR's lock, which the kernel's eject honours
        self.spinup_s = args.spinup
        self.ready_at = time.monotonic() + args.spinup if self.disc and not self.tray_open else 0.0
        self.never_ready = False
        self.read_delay_s = 0.0
        self.strict = args.strict
        self.trace = args.trace
        self.unexpected = []
        self.faults = {}  # lsn -> FaultySector
        self.media_changed = False  # the kernel's flag for CDROM_MEDIA_CHANGED
        self.unit_attention = False  # pending for the next packet command
        self.media_event = EV_NONE
        self.last_sense = (0, 0, 0)
        self.counts = {"read_cd_commands": 0, "read_cd_sectors": 0, "packets": 0, "ioctls": 0, "medium_errors": 0,
                       "data_as_audio": 0}

    # ---- state -----------------------------------------------------------
    def state(self):
        if self.tray_open:
            return "open"
        if self.disc is None:
            return "empty"
        if self.never_ready or time.monotonic() < self.ready_at:
            return "spinning"
        return "ready"

    def not_ready_sense(self):
        state = self.state()
        if state == "open":
            return SENSE_NO_MEDIUM_OPEN
        if state == "empty":
            return SENSE_NO_MEDIUM_CLOSED
        if state == "spinning":
            return SENSE_BECOMING_READY
        return None

    def changed(self, event):
        self.media_changed = True
        self.unit_attention = self.disc is not None and not self.tray_open
        self.media_event = event
        self.emit_uevent("DISK_MEDIA_CHANGE")

    def open_tray(self):
        if self.tray_open:
            return
        self.tray_open = True
        self.changed(EV_MEDIA_REMOVAL)

    def close_tray(self):
        if not self.tray_open:
            return
        self.tray_open = False
        if self.disc is not None:
            self.ready_at = time.monotonic() + self.spinup_s
            self.changed(EV_NEW_MEDIA)

    def button(self):
        """The drive's own eject button: a locked drive only asks the host."""
        if self.locked:
            self.media_event = EV_EJECT_REQUEST
            self.emit_uevent("DISK_EJECT_REQUEST")
        elif self.tray_open:
            self.close_tray()
        else:
            self.open_tray()

    def insert(self, disc):
        """A disc put in the tray and the tray pushed in; behind a closed tray, a swap."""
        self.disc = disc
        if self.tray_open:
            self.close_tray()
        else:
            self.ready_at = time.monotonic() + self.spinup_s
            self.changed(EV_NEW_MEDIA)

    def remove(self):
        if self.disc is None:
            return
        self.disc = None
        if not self.tray_open:
            self.changed(EV_MEDIA_REMOVAL)

    def opened(self):
        """The kernel checks for a media change on every open with TEST UNIT
        READY, so only a program that holds the drive open across a change
        hears the unit attention."""
        self.unit_attention = False

    def note_unexpected(self, what):
        self.unexpected.append(what)
        print(f"drive_emulator: unexpected {what}", file=sys.stderr, flush=True)

    # ---- the kernel's ioctls ----------------------------------------------
    def kernel_wait(self):
        """Seconds the kernel's retries last, and the errno they end with (0: go on)."""
        state = self.state()
        if state in ("open", "empty"):
            return 0.0, errno.ENOMEDIUM
        if state == "spinning":
            limit = KERNEL_RETRY_S * KERNEL_RETRIES
            left = self.ready_at - time.monotonic()
            if self.never_ready or left > limit:
                return limit, errno.ENOMEDIUM
            retries = int(left / KERNEL_RETRY_S) + 1
            return retries * KERNEL_RETRY_S, 0
        # The kernel answers a pending unit attention itself and retries.
        self.unit_attention = False
        return 0.0, 0

    def ioctl(self, request, value, complete, resolve):
        """Answers one ioctl through complete(result, errno); may answer later.

        `value` is the argument itself; resolve(value, 0, size) is the
        structure it points to."""
        self.counts["ioctls"] += 1
        if self.trace and request != CDROM_SEND_PACKET:
            print(f"drive_emulator: ioctl 0x{request:x}", file=sys.stderr, flush=True)
        size = STRUCT_SIZES.get(request)
        arg = resolve(value, 0, size) if size else value
        if request == CDROM_SEND_PACKET:
            return self.send_packet(arg, complete, resolve)
        if request == CDROM_GET_CAPABILITY:
            return complete(CAPABILITY, 0)
        if request == SCSI_IOCTL_GET_BUS_NUMBER:
            arg.update(0, struct.pack("<i", 0))
            return complete(0, 0)
        if request == SCSI_IOCTL_GET_IDLUN:
            arg.update(0, struct.pack("<ii", 0, 1))
            return complete(0, 0)
        if request == CDROM_DRIVE_STATUS:
            state = self.state()
            status = {"open": CDS_TRAY_OPEN, "empty": CDS_NO_DISC, "spinning": CDS_DRIVE_NOT_READY}
            return complete(status.get(state, CDS_DISC_OK), 0)
        if request == CDROM_MEDIA_CHANGED:
            # One flag for every opener: the first to ask clears it.
            was = self.media_changed
            self.media_changed = False
            return complete(1 if was else 0, 0)
        if request == CDROMEJECT:
            # The kernel refuses while an opener keeps the door locked, and
            # unlocks a door locked by command first. (It also refuses when
            # more than one holds the drive open: the preload does not tell
            # of closes, so that is not imitated.)
            if self.keep_locked:
                return complete(-1, errno.EBUSY)
            self.locked = False
            self.open_tray()
            return complete(0, 0)
        if request == CDROMCLOSETRAY:
            self.close_tray()
            return complete(0, 0)
        if request == CDROM_LOCKDOOR:
            self.keep_locked = self.locked = any(arg.retrieve())
            return complete(0, 0)
        if request in (CDROM_SELECT_SPEED, BLKRRPART, CDROMSTART, CDROMSTOP):
            return complete(0, 0)
        if request == CDROMVOLREAD:
            arg.update(0, bytes([255, 255, 0, 0]))
            return complete(0, 0)
        if request == DVD_READ_STRUCT:
            return complete(-1, errno.EIO)  # READ DVD STRUCTURE fails on a CD
        if request in (CDROMREADTOCHDR, CDROMREADTOCENTRY, CDROMMULTISESSION, CDROM_GET_MCN, CDROM_DISC_STATUS,
                       CDROMSUBCHNL):
            return self.disc_ioctl(request, arg, complete)
        self.note_unexpected(f"ioctl 0x{request:x}")
        return complete(-1, errno.ENOTTY)

    def disc_ioctl(self, request, arg, complete):
        if request == CDROM_DISC_STATUS:
            # The kernel asks the drive's status first and reports it as is.
            state = self.state()
            if state != "ready":
                status = {"open": CDS_TRAY_OPEN, "empty": CDS_NO_DISC, "spinning": CDS_DRIVE_NOT_READY}
                return complete(status[state], 0)
            return complete(self.disc.disc_status(), 0)
        wait_s, failure = self.kernel_wait()

        def answer():
            if failure:
                return complete(-1, failure)
            if self.state() != "ready":
                return complete(-1, errno.ENOMEDIUM)
            result = self.disc_ioctl_answer(request, arg)
            if result is None:
                return complete(-1, errno.EINVAL)
            return complete(0, 0)

        if wait_s > 0:
            GLib.timeout_add(int(wait_s * 1000), lambda: answer() and False)
            return None
        return answer()

    def disc_ioctl_answer(self, request, arg):
        disc = self.disc
        data = arg.retrieve()
        if request == CDROMREADTOCHDR:
            arg.update(0, bytes([1, len(disc.tracks)]))
            return True
        if request == CDROMREADTOCENTRY:
            number, _, fmt = data[0], data[1], data[2]
            if number == 0xAA:
                lsn, control = disc.leadout, disc.tracks[-1].control
            elif 1 <= number <= len(disc.tracks):
                lsn, control = disc.tracks[number - 1].start, disc.tracks[number - 1].control
            else:
                return None
            if fmt == CDROM_MSF:
                m, s, f = msf(lsn + PREGAP)
                address = bytes([m, s, f, 0])
            else:
                address = struct.pack("<i", lsn)
            arg.update(1, bytes([(control << 4) | 1, fmt, 0]) + address + bytes([0 if control == 0 else 1]))
            return True
        if request == CDROMMULTISESSION:
            fmt = data[5]
            address = bytes([*msf(PREGAP), 0]) if fmt == CDROM_MSF else struct.pack("<i", 0)
            arg.update(0, address + bytes([0, fmt]))
            return True
        if request == CDROM_GET_MCN:
            arg.update(0, (disc.mcn or "").encode().ljust(14, b"\0")[:14])
            return True
        if request == CDROMSUBCHNL:
            fmt = data[0]
            first = disc.tracks[0]
            if fmt == CDROM_MSF:
                absolute, relative = bytes([*msf(first.start + PREGAP), 0]), bytes([0, 0, 0, 0])
            else:
                absolute, relative = struct.pack("<i", first.start), struct.pack("<i", 0)
            arg.update(1, bytes([CDROM_AUDIO_NO_STATUS, (first.control << 4) | 1, 1, 1, 0, 0, 0]) + absolute + relative)
            return True
        return None

    # ---- MMC commands inside CDROM_SEND_PACKET -----------------------------
    def send_packet(self, arg, complete, resolve):
        self.counts["packets"] += 1
        command = arg.retrieve()
        cdb = bytes(command[0:12])
        buffer_length = struct.unpack_from("<I", command, 24)[0]
        has_buffer = struct.unpack_from("<Q", command, 16)[0] != 0
        has_sense = struct.unpack_from("<Q", command, 32)[0] != 0
        buffer = resolve(arg, 16, buffer_length) if has_buffer and buffer_length else None
        sense = resolve(arg, 32, 64) if has_sense else None

        def finish(reply, sense_code=None):
            if sense_code is not None:
                self.last_sense = sense_code
                if sense is not None:
                    key, asc, ascq = sense_code
                    block = bytearray(18)
                    block[0], block[2], block[7], block[12], block[13] = 0x70, key, 10, asc, ascq
                    sense.update(0, bytes(block))
                arg.update(28, struct.pack("<i", -errno.EIO))
                return complete(-1, errno.EIO)
            self.last_sense = (0, 0, 0)
            if reply and buffer is not None:
                buffer.update(0, bytes(reply[:buffer_length]))
            return complete(0, 0)

        opcode = cdb[0]
        if self.trace:
            print(f"drive_emulator: command {cdb.hex(' ')} ({buffer_length} bytes)", file=sys.stderr, flush=True)
        handler = self.COMMANDS.get(opcode)
        if handler is None:
            self.note_unexpected(f"command 0x{opcode:02x} {cdb.hex(' ')}")
            return finish(None, SENSE_BAD_OPCODE)
        # Commands that report a pending unit attention; the others never do.
        if opcode not in (0x12, 0x46, 0x4A, 0x03) and self.unit_attention:
            self.unit_attention = False
            return finish(None, SENSE_MEDIUM_CHANGED)
        return handler(self, cdb, finish)

    def cmd_test_unit_ready(self, cdb, finish):
        return finish(None, self.not_ready_sense())

    def cmd_request_sense(self, cdb, finish):
        key, asc, ascq = self.last_sense
        block = bytearray(18)
        block[0], block[2], block[7], block[12], block[13] = 0x70, key, 10, asc, ascq
        return finish(bytes(block))

    def cmd_inquiry(self, cdb, finish):
        if cdb[1] & 1:  # vital product data pages: none
            return finish(None, SENSE_BAD_FIELD)
        reply = bytes([0x05, 0x80, 0x00, 0x32, 31, 0, 0, 0]) + b"KESTREL " + b"EMULATED CD-ROM " + b"1.0 "
        return finish(reply)

    def capabilities_page(self):
        page = bytearray(28)
        page[0], page[1] = 0x2A, 26
        page[2] = 0x03  # reads CD-R, CD-RW
        page[4] = 0x41  # plays audio, multisession
        page[5] = 0x63  # CD-DA commands, accurate stream, ISRC, MCN
        page[6] = 0x29 | (0x02 if self.locked else 0)  # tray loader, eject, lock
        page[8:10] = struct.pack(">H", 7056)  # 40x, in kB/s
        page[10:12] = struct.pack(">H", 256)
        page[14:16] = struct.pack(">H", 7056)
        return bytes(page)

    def cmd_mode_sense(self, cdb, finish):
        page = cdb[2] & 0x3F
        if page not in (0x2A, 0x3F):
            return finish(None, SENSE_BAD_FIELD)
        body = self.capabilities_page()
        if cdb[0] == 0x1A:
            return finish(bytes([len(body) + 3, 0, 0, 0]) + body)
        return finish(struct.pack(">H", len(body) + 6) + bytes(6) + body)

    def cmd_get_configuration(self, cdb, finish):
        profile = 0x0008 if self.disc is not None and not self.tray_open else 0x0000
        profiles = bytes([0x00, 0x08, 0x01 if profile else 0x00, 0x00])
        feature0 = bytes([0x00, 0x00, 0x03, len(profiles)]) + profiles
        # The length counts what follows it: two reserved bytes, the profile, the features.
        body = bytes(2) + struct.pack(">H", profile) + feature0
        return finish(struct.pack(">I", len(body)) + body)

    def cmd_event_status(self, cdb, finish):
        if not cdb[1] & 1:  # asynchronous mode is not supported
            return finish(None, SENSE_BAD_FIELD)
        if not cdb[4] & 0x10:  # only the media class
            return finish(bytes([0, 2, 0x80, 0x10]))
        status = (0x01 if self.tray_open else 0) | (0x02 if self.disc is not None else 0)
        event, self.media_event = self.media_event, EV_NONE
        return finish(bytes([0, 6, 0x04, 0x10, event, status, 0, 0]))

    def cmd_start_stop(self, cdb, finish):
        load_eject, start = cdb[4] & 2, cdb[4] & 1
        if load_eject:
            if self.locked:
                return finish(None, (ILLEGAL_REQUEST, 0x53, 0x02))  # removal prevented
            self.close_tray() if start else self.open_tray()
        return finish(None)

    def cmd_prevent_allow(self, cdb, finish):
        self.locked = bool(cdb[4] & 1)
        return finish(None)

    def cmd_set_speed(self, cdb, finish):
        return finish(None)

    def cmd_read_toc(self, cdb, finish):
        sense = self.not_ready_sense()
        if sense:
            return finish(None, sense)
        disc = self.disc
        use_msf = bool(cdb[1] & 2)
        fmt = cdb[2] & 0x0F
        if fmt == 0 and cdb[9] & 0xC0:
            fmt = cdb[9] >> 6  # the old place of the format field

        def address(lsn):
            return bytes([0, *msf(lsn + PREGAP)]) if use_msf else struct.pack(">i", lsn)

        if fmt == 0:
            start_track = cdb[6]
            entries = b""
            for track in disc.tracks:
                if track.number >= start_track:
                    entries += bytes([0, 0x10 | track.control, track.number, 0]) + address(track.start)
            entries += bytes([0, 0x10 | disc.tracks[-1].control, 0xAA, 0]) + address(disc.leadout)
            return finish(struct.pack(">H", len(entries) + 2) + bytes([1, len(disc.tracks)]) + entries)
        if fmt == 1:
            first = disc.tracks[0]
            entry = bytes([0, 0x10 | first.control, 1, 0]) + address(first.start)
            return finish(struct.pack(">H", len(entry) + 2) + bytes([1, 1]) + entry)
        if fmt == 2:
            def point(number, control, pmsf):
                return bytes([1, 0x10 | control, 0, number, 0, 0, 0, 0, *pmsf])

            first, last = disc.tracks[0], disc.tracks[-1]
            entries = point(0xA0, first.control, (first.number, 0x00, 0))  # disc type: CD-DA or CD-ROM
            entries += point(0xA1, last.control, (last.number, 0, 0))
            entries += point(0xA2, last.control, msf(disc.leadout + PREGAP))
            for track in disc.tracks:
                entries += point(track.number, track.control, msf(track.start + PREGAP))
            return finish(struct.pack(">H", len(entries) + 2) + bytes([1, 1]) + entries)
        if fmt == 5:
            packs = disc.cd_text_packs()
            if not packs:
                return finish(struct.pack(">H", 2) + bytes(2))
            return finish(struct.pack(">H", len(packs) + 2) + bytes(2) + packs)
        return finish(None, SENSE_BAD_FIELD)

    def cmd_read_subchannel(self, cdb, finish):
        sense = self.not_ready_sense()
        if sense:
            return finish(None, sense)
        disc = self.disc
        use_msf = bool(cdb[1] & 2)
        fmt = cdb[3]
        if not cdb[2] & 0x40:
            return finish(bytes([0, CDROM_AUDIO_NO_STATUS, 0, 0]))
        if fmt == 1:
            first = disc.tracks[0]
            if use_msf:
                absolute, relative = bytes([0, *msf(first.start + PREGAP)]), bytes(4)
            else:
                absolute, relative = struct.pack(">i", first.start), bytes(4)
            body = bytes([1, 0x10 | first.control, 1, 1]) + absolute + relative
        elif fmt == 2:
            mcn = disc.mcn.encode() if disc.mcn else bytes(13)
            body = bytes([2, 0, 0, 0, 0x80 if disc.mcn else 0]) + mcn + bytes(2)
        elif fmt == 3:
            body = bytes([3, 0x10 | disc.tracks[0].control, cdb[6], 0, 0]) + bytes(15)
        else:
            return finish(None, SENSE_BAD_FIELD)
        return finish(bytes([0, CDROM_AUDIO_NO_STATUS]) + struct.pack(">H", len(body)) + body)

    def cmd_read_cd(self, cdb, finish):
        self.counts["read_cd_commands"] += 1
        sense = self.not_ready_sense()
        if sense:
            return finish(None, sense)
        disc = self.disc
        expected_type = (cdb[1] >> 2) & 7
        lba = struct.unpack(">i", cdb[2:6])[0]
        count = int.from_bytes(cdb[6:9], "big")
        if cdb[10] & 7:
            self.note_unexpected(f"READ CD with subchannel {cdb.hex(' ')}")
            return finish(None, SENSE_BAD_FIELD)
        if cdb[9] & 0xF8 == 0:
            return finish(None if count else b"")
        if lba < 0 or lba + count > disc.leadout:
            return finish(None, SENSE_LBA_RANGE)
        for lsn in range(lba, lba + count):
            if expected_type == 1 and not disc.track_of(lsn).audio:
                self.counts["data_as_audio"] += 1
                return finish(None, SENSE_BAD_MODE)
        bad = self.first_fault(lba, count)
        good = (bad if bad is not None else lba + count) - lba
        reply = bytes(disc.sectors[lba * SECTOR : (lba + good) * SECTOR])
        self.counts["read_cd_sectors"] += good

        def answer():
            if bad is not None:
                self.counts["medium_errors"] += 1
                return finish(None, SENSE_UNRECOVERED)
            return finish(reply)

        if self.read_delay_s > 0:
            GLib.timeout_add(int(self.read_delay_s * 1000), lambda: answer() and False)
            return None
        return answer()

    def first_fault(self, lba, count):
        for lsn in range(lba, lba + count):
            fault = self.faults.get(lsn)
            if fault is None:
                continue
            if fault.remaining is None:
                return lsn
            if fault.remaining > 0:
                fault.remaining -= 1
                if fault.remaining == 0:
                    del self.faults[lsn]
                return lsn
        return None

    COMMANDS = {
        0x00: cmd_test_unit_ready,
        0x03: cmd_request_sense,
        0x12: cmd_inquiry,
        0x1A: cmd_mode_sense,
        0x5A: cmd_mode_sense,
        0x46: cmd_get_configuration,
        0x4A: cmd_event_status,
        0x1B: cmd_start_stop,
        0x1E: cmd_prevent_allow,
        0xBB: cmd_set_speed,
        0x43: cmd_read_toc,
        0x42: cmd_read_subchannel,
        0xBE: cmd_read_cd,
    }

    # ---- the test's commands ----------------------------------------------
    def control(self, line):
        words = line.split()
        if not words:
            return "error empty command"
        name, rest = words[0], words[1:]
        try:
            if name == "eject" and not rest:
                if not self.tray_open:
                    self.button()
            elif name == "button" and not rest:
                self.button()
            elif name == "open" and not rest:
                self.open_tray()
            elif name == "close" and not rest:
                self.close_tray()
            elif name == "insert" and len(rest) == 1:
                self.insert(Disc(rest[0]))
            elif name == "remove" and not rest:
                self.remove()
            elif name == "spinup" and len(rest) == 1:
                self.spinup_s = float(rest[0])
                self.never_ready = False
                if self.state() in ("spinning", "ready"):
                    self.ready_at = time.monotonic() + self.spinup_s
            elif name == "never-ready" and not rest:
                self.never_ready = True
            elif name == "error" and len(rest) in (1, 2):
                first, _, last = rest[0].partition("-")
                count = int(rest[1]) if len(rest) == 2 else None
                if count is not None and count < 1:
                    return "error the count must be at least 1"
                for lsn in range(int(first), int(last or first) + 1):
                    self.faults[lsn] = FaultySector(count)
            elif name == "clear-errors" and not rest:
                self.faults.clear()
            elif name == "delay" and len(rest) == 1:
                self.read_delay_s = max(0.0, float(rest[0]) / 1000)
            elif name == "strict" and len(rest) == 1 and rest[0] in ("on", "off"):
                self.strict = rest[0] == "on"
            elif name == "status" and not rest:
                return f"ok {self.state()} {'locked' if self.locked else 'unlocked'}"
            elif name == "stats" and not rest:
                return "ok " + " ".join(f"{k}={v}" for k, v in self.counts.items())
            elif name == "unexpected" and not rest:
                return "ok " + " | ".join(self.unexpected)
            else:
                return f"error unknown command: {line}"
        except (ValueError, OSError) as failure:
            return f"error {failure}"
        return "ok"


class Emulator:
    def __init__(self, args):
        self.testbed = UMockdev.Testbed.new()
        self.devpath = self.add_device()
        if args.events_poll_msecs > 0:
            # The kernel's own disc watch, as udev's rules set it.
            self.testbed.set_attribute(self.devpath, "events_poll_msecs", str(args.events_poll_msecs))
        self.drive = Drive(args, self.uevent)
        self.handler = IoctlHandler(self.drive)
        self.testbed.attach_ioctl("/dev/sr0", self.handler)
        self.testbed.attach_ioctl("/dev/cdrom", self.handler)
        self.loop = GLib.MainLoop()
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if os.path.exists(args.control):
            os.unlink(args.control)
        self.server.bind(args.control)
        self.server.listen(4)
        GLib.io_add_watch(self.server.fileno(), GLib.IO_IN, self.accept)
        for number in (signal.SIGTERM, signal.SIGINT):
            GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, self.stop)

    # The drive as the kernel and udev describe it: a block device under a
    # SCSI device of type 5, with udev's cdrom properties.
    DEVICE = """P: /devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sr0
N: sr0
E: DEVNAME=/dev/sr0
E: DEVTYPE=disk
E: SUBSYSTEM=block
E: MAJOR=11
E: MINOR=0
E: ID_CDROM=1
E: ID_CDROM_CD=1
E: ID_TYPE=cd
E: ID_BUS=ata
E: ID_VENDOR=KESTREL
E: ID_MODEL=EMULATED_CD-ROM
E: TAGS=:systemd:uaccess:
A: dev=11:0
A: removable=1
A: ro=0
A: size=0
A: events=media_change eject_request
L: device=../../../0:0:0:0

P: /devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0
E: DEVTYPE=scsi_device
E: SUBSYSTEM=scsi
E: DRIVER=sr
A: type=5
A: vendor=KESTREL
A: model=EMULATED CD-ROM
A: rev=1.0

P: /devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0
E: DEVTYPE=scsi_target
E: SUBSYSTEM=scsi

P: /devices/pci0000:00/0000:00:1f.2/ata1/host0
E: DEVTYPE=scsi_host
E: SUBSYSTEM=scsi
"""

    def add_device(self):
        self.testbed.add_from_string(self.DEVICE)
        # udev's link, relative as udev makes it.
        os.symlink("sr0", os.path.join(self.testbed.get_root_dir(), "dev", "cdrom"))
        return "/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sr0"

    def uevent(self, flag):
        # The kernel's change event carries its flag for this event only.
        self.testbed.set_property(self.devpath, flag, "1")
        self.testbed.uevent(self.devpath, "change")
        self.testbed.set_property(self.devpath, flag, "0")

    def accept(self, fd, condition):
        connection, _ = self.server.accept()
        connection.setblocking(False)
        pending = bytearray()

        def readable(_fd, _condition):
            try:
                data = connection.recv(4096)
            except BlockingIOError:
                return True
            if not data:
                connection.close()
                return False
            pending.extend(data)
            while b"\n" in pending:
                line, _, rest = bytes(pending).partition(b"\n")
                pending[:] = rest
                text = line.decode("utf-8", "replace").strip()
                if text == "quit":
                    connection.sendall(b"ok\n")
                    self.stop()
                    return False
                connection.sendall((self.drive.control(text) + "\n").encode())
            return True

        GLib.io_add_watch(connection.fileno(), GLib.IO_IN | GLib.IO_HUP, readable)
        return True

    def stop(self):
        self.loop.quit()
        return False

    def run(self):
        print(f"UMOCKDEV_DIR={self.testbed.get_root_dir()}", flush=True)
        self.loop.run()
        shutil.rmtree(self.testbed.get_root_dir(), ignore_errors=True)
        if self.drive.strict and self.drive.unexpected:
            return 3
        return 0


class IoctlHandler(UMockdev.IoctlBase):
    def __init__(self, drive):
        super().__init__()
        self.drive = drive

    def do_client_connected(self, client):
        self.drive.opened()

    def do_handle_ioctl(self, client):
        arg = client.get_arg()

        def complete(result, error):
            client.complete(result, error)
            return True

        def resolve(data, offset, length):
            return data.resolve(offset, length)

        try:
            self.drive.ioctl(client.get_request(), arg, complete, resolve)
        except Exception as failure:  # a fault in the emulator must not hang the program
            print(f"drive_emulator: {failure!r}", file=sys.stderr, flush=True)
            client.complete(-1, errno.EIO)
        return True


PRELOAD = "libumockdev-preload.so.0"


def main():
    # The testbed checks its own sysfs paths through the preload.
    if PRELOAD not in os.environ.get("LD_PRELOAD", ""):
        env = dict(os.environ)
        env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), PRELOAD]))
        os.execve(sys.executable, [sys.executable, *sys.argv], env)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--control", required=True, help="Unix socket for the test's commands")
    parser.add_argument("--disc", help="cue sheet of the disc in the drive (none: no disc)")
    parser.add_argument("--tray-open", action="store_true", help="start with the tray open")
    parser.add_argument("--spinup", type=float, default=0.0, help="seconds a disc takes to become ready")
    parser.add_argument(
        "--events-poll-msecs", type=int, default=0, help="the kernel watches the disc itself this often (0: it does not)"
    )
    parser.add_argument("--strict", action="store_true", help="exit 3 when an unexpected command came")
    parser.add_argument("--trace", action="store_true", help="print every ioctl and command on stderr")
    args = parser.parse_args()
    try:
        emulator = Emulator(args)
    except (ValueError, OSError) as failure:
        print(f"drive_emulator: {failure}", file=sys.stderr)
        return 2
    return emulator.run()


if __name__ == "__main__":
    sys.exit(main())
