"""The process tree under a process, read from /proc: the window starts its web, network and media
processes as children, and the memory figures count all of them."""
import os


def tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def window_pid(binary):
    """The window's process: WebDriver starts it by a relative path, and other windows may run on the
    machine, so it is the one whose environment has this run's private runtime folder."""
    mine = f"XDG_RUNTIME_DIR={os.environ['XDG_RUNTIME_DIR']}".encode()
    name = os.path.basename(binary)[:15]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mine in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            pass
    raise AssertionError(f"no {name} process of this run")


ROLLUP = ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem")
ENGINE_PROCESSES = {"WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces"}


def pss_by_process(pids):
    """The proportional set size of each process, by its name, in all and split into anonymous,
    file-backed and shared memory: {name: {field: KiB}} (same names summed)."""
    sizes = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/smaps_rollup") as f:
                fields = dict(line.split()[:2] for line in f if line.split()[0].rstrip(":") in ROLLUP)
        except OSError:
            continue
        mine = sizes.setdefault(name, dict.fromkeys(ROLLUP, 0))
        for field in ROLLUP:
            mine[field] += int(fields.get(field + ":", 0))
    return sizes


def other_engines(pids):
    """Engine processes of other windows on the machine: the libraries' pages they share with ours
    are split between them in the proportional set size, so ours seems to shrink while they run and to
    grow when they end."""
    ours, count = set(pids), 0
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in ours:
            try:
                with open(f"/proc/{entry}/comm") as f:
                    count += f.read().strip() in ENGINE_PROCESSES
            except OSError:
                pass
    return count
