//! Cargo's jobserver, so that the build runs no more compilers at once than
//! cargo grants while other crates compile beside it. The build script's own
//! process holds one token implicitly, which the first compiler uses; each
//! further compiler takes a token (a byte) from the jobserver and gives it
//! back when it exits. Tokens are only ever taken without waiting, so the
//! build never blocks on the jobserver while its own compilers finish.

use std::fs::{File, OpenOptions};
use std::io::{Read, Write};

pub enum Jobserver {
    /// Run outside cargo: NUM_JOBS alone limits the build.
    Absent,
    /// Cargo's, through a file description of this process's own that never
    /// blocks (a fifo, or on Linux the pipe reopened through /proc).
    Own { read: File, write: File },
    /// Cargo's pipe as inherited, shared with every other process of the
    /// build: polled before it is read.
    #[cfg(unix)]
    Shared { read: File, write: File },
    /// One this build cannot speak (Windows' semaphores): only the implicit
    /// token, one compiler at a time.
    #[cfg(not(unix))]
    Unusable,
}

pub struct Token(u8);

impl Jobserver {
    /// The jobserver cargo names in CARGO_MAKEFLAGS (or make's variables).
    pub fn from_env() -> Jobserver {
        let mut auth = None;
        for var in &["CARGO_MAKEFLAGS", "MAKEFLAGS", "MFLAGS"] {
            if let Ok(flags) = std::env::var(var) {
                for word in flags.split_whitespace() {
                    for prefix in &["--jobserver-auth=", "--jobserver-fds="] {
                        if let Some(rest) = word.strip_prefix(prefix) {
                            auth = Some(rest.to_string());
                        }
                    }
                }
                if auth.is_some() {
                    break;
                }
            }
        }
        match auth {
            Some(auth) => open(&auth),
            None => Jobserver::Absent,
        }
    }

    pub fn try_acquire(&self) -> Option<Token> {
        let mut byte = [0u8];
        match self {
            Jobserver::Absent => Some(Token(b'|')),
            Jobserver::Own { read, .. } => match (&*read).read(&mut byte) {
                Ok(1) => Some(Token(byte[0])),
                _ => None,
            },
            #[cfg(unix)]
            Jobserver::Shared { read, .. } => {
                if !unix::readable(read) {
                    return None;
                }
                // Another process may take the byte first; the read then
                // waits for the next token, which that process gives back.
                match (&*read).read(&mut byte) {
                    Ok(1) => Some(Token(byte[0])),
                    _ => None,
                }
            }
            #[cfg(not(unix))]
            Jobserver::Unusable => None,
        }
    }

    pub fn release(&self, token: Token) {
        let write = match self {
            Jobserver::Own { write, .. } => write,
            #[cfg(unix)]
            Jobserver::Shared { write, .. } => write,
            _ => return,
        };
        let _ = (&*write).write(&[token.0]);
    }
}

#[cfg(unix)]
fn open(auth: &str) -> Jobserver {
    use std::os::unix::fs::FileTypeExt;
    use std::os::unix::fs::OpenOptionsExt;

    let is_pipe = |f: &File| {
        f.metadata()
            .map(|m| m.file_type().is_fifo())
            .unwrap_or(false)
    };
    if let Some(path) = auth.strip_prefix("fifo:") {
        let mut options = OpenOptions::new();
        options.read(true).write(true);
        if let Some(flag) = unix::O_NONBLOCK {
            options.custom_flags(flag);
        }
        return match options.open(path) {
            Ok(f) if is_pipe(&f) => match (unix::O_NONBLOCK, f.try_clone()) {
                (Some(_), Ok(write)) => Jobserver::Own { read: f, write },
                (None, Ok(write)) => Jobserver::Shared { read: f, write },
                _ => Jobserver::Absent,
            },
            _ => Jobserver::Absent,
        };
    }
    let (r, w) = match auth.split_once(',') {
        Some((r, w)) => match (crate::env::number(r), crate::env::number(w)) {
            (Some(r), Some(w)) if r < 1 << 30 && w < 1 << 30 => (r as i32, w as i32),
            _ => return Jobserver::Absent,
        },
        None => return Jobserver::Absent,
    };
    // On Linux a pipe opened through /proc is a description of its own,
    // which can be made non-blocking without touching the other processes'.
    if let (Some(flag), true) = (unix::O_NONBLOCK, cfg!(target_os = "linux")) {
        let read = OpenOptions::new()
            .read(true)
            .custom_flags(flag)
            .open(format!("/proc/self/fd/{r}"));
        let write = OpenOptions::new()
            .write(true)
            .open(format!("/proc/self/fd/{w}"));
        if let (Ok(read), Ok(write)) = (read, write) {
            if is_pipe(&read) && is_pipe(&write) {
                return Jobserver::Own { read, write };
            }
            return Jobserver::Absent;
        }
    }
    match (unix::inherited(r), unix::inherited(w)) {
        (Some(read), Some(write)) if is_pipe(&read) && is_pipe(&write) => {
            Jobserver::Shared { read, write }
        }
        _ => Jobserver::Absent,
    }
}

#[cfg(not(unix))]
fn open(_auth: &str) -> Jobserver {
    Jobserver::Unusable
}

#[cfg(unix)]
mod unix {
    use std::fs::File;
    use std::os::raw::{c_int, c_short};
    use std::os::unix::io::{AsRawFd, FromRawFd};

    /// The open flag for non-blocking I/O where its value is known.
    pub const O_NONBLOCK: Option<i32> = if cfg!(target_os = "linux") {
        if cfg!(any(target_arch = "mips", target_arch = "mips64")) {
            Some(0x80)
        } else if cfg!(any(target_arch = "sparc", target_arch = "sparc64")) {
            Some(0x4000)
        } else {
            Some(0o4000)
        }
    } else if cfg!(any(
        target_os = "macos",
        target_os = "ios",
        target_os = "freebsd",
        target_os = "openbsd",
        target_os = "netbsd",
        target_os = "dragonfly"
    )) {
        Some(0x4)
    } else {
        None
    };

    #[repr(C)]
    struct PollFd {
        fd: c_int,
        events: c_short,
        revents: c_short,
    }
    const POLLIN: c_short = 1;
    #[cfg(any(target_os = "linux", target_os = "solaris", target_os = "illumos"))]
    type Nfds = std::os::raw::c_ulong;
    #[cfg(not(any(target_os = "linux", target_os = "solaris", target_os = "illumos")))]
    type Nfds = std::os::raw::c_uint;
    extern "C" {
        fn poll(fds: *mut PollFd, nfds: Nfds, timeout: c_int) -> c_int;
        fn dup(fd: c_int) -> c_int;
    }

    /// Whether a byte is waiting, without waiting for one.
    pub fn readable(f: &File) -> bool {
        let mut p = PollFd {
            fd: f.as_raw_fd(),
            events: POLLIN,
            revents: 0,
        };
        // SAFETY: one valid pollfd, no timeout.
        let n = unsafe { poll(&mut p, 1, 0) };
        n == 1 && (p.revents & POLLIN) != 0
    }

    /// An inherited descriptor as a file of this process's own (a copy, so
    /// closing it leaves the inherited one open).
    pub fn inherited(fd: i32) -> Option<File> {
        // SAFETY: dup only reads the descriptor table; a closed fd gives -1.
        let copy = unsafe { dup(fd) };
        if copy < 0 {
            return None;
        }
        // SAFETY: `copy` is a fresh descriptor owned by nothing else.
        Some(unsafe { File::from_raw_fd(copy) })
    }
}
