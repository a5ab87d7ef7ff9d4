// Processor time of process trees, for the page benchmark: each root and
// all its descendants (found through /proc/PID/task/*/children, which lists
// a process's children whatever pid namespace they run in), their user and
// system time from /proc/PID/stat, and how many processors they kept busy
// between two snapshots. Linux only.
import {execFileSync} from "node:child_process";
import fs from "node:fs";

function clockTicksPerSecond() {
  try {
    const ticks = Number(execFileSync("getconf", ["CLK_TCK"],
                                      {encoding: "utf8"}).trim());
    if (Number.isFinite(ticks) && ticks > 0) return ticks;
  } catch (e) {
    // fall through to the kernel's usual value
  }
  return 100;
}
const kTicksPerSecond = clockTicksPerSecond();

function readText(file) {
  try {
    return fs.readFileSync(file, "utf8");
  } catch (e) {
    return null;  // the process (or thread) has ended
  }
}

// {ticks, start} of |pid| (user plus system time, and the start time that
// tells a reused pid from the process seen before), or null once it is gone.
function readStat(pid) {
  const text = readText(`/proc/${pid}/stat`);
  if (text === null) return null;
  // The name in parentheses may hold spaces and parentheses itself.
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  // fields[0] is the state (field 3 of stat); utime, stime and starttime
  // are fields 14, 15 and 22.
  return {ticks: Number(fields[11]) + Number(fields[12]), start: fields[19]};
}

function childrenOf(pid) {
  let tasks;
  try {
    tasks = fs.readdirSync(`/proc/${pid}/task`);
  } catch (e) {
    return [];
  }
  const children = [];
  for (const task of tasks) {
    const text = readText(`/proc/${pid}/task/${task}/children`);
    if (text === null) continue;
    for (const child of text.split(" ")) {
      if (child.trim() !== "") children.push(Number(child));
    }
  }
  return children;
}

// What a process is: Chromium's processes by their --type (and a utility
// process by its service), any other by its command name.
function kindOf(pid) {
  const cmdline = readText(`/proc/${pid}/cmdline`);
  // Chromium rewrites its command line as one string of words.
  const args = cmdline === null ? [] : cmdline.split(/[\0 ]/);
  const option = (name) => {
    const arg = args.find((a) => a.startsWith(`--${name}=`));
    return arg === undefined ? null : arg.slice(name.length + 3);
  };
  const type = option("type");
  if (type === "utility") {
    const service = option("utility-sub-type") ?? "";
    return `utility ${service.split(".")[0] || "?"}`;
  }
  if (type !== null) return type;
  const comm = readText(`/proc/${pid}/comm`);
  return comm === null ? "?" : comm.trim();
}

// One snapshot of the trees under |roots| ({label: pid}): a Map from
// "pid:start" to {label, kind, ticks}.
export function cpuSnapshot(roots) {
  const seen = new Map();
  for (const [label, root] of Object.entries(roots)) {
    if (!root) continue;
    const queue = [root];
    while (queue.length > 0) {
      const pid = queue.shift();
      const stat = readStat(pid);
      if (stat === null) continue;
      const key = `${pid}:${stat.start}`;
      if (seen.has(key)) continue;
      seen.set(key, {label, kind: kindOf(pid), ticks: stat.ticks});
      queue.push(...childrenOf(pid));
    }
  }
  return seen;
}

// Processors kept busy between snapshots |before| and |after| taken
// |seconds| apart: {total: {label: busy}, byKind: {"label/kind": busy}}.
// A process started in between counts from nothing; one that ended in
// between is lost (its time went to a parent only once reaped).
export function processorsBusy(before, after, seconds) {
  const total = {};
  const byKind = {};
  for (const [key, now] of after) {
    const ticks = now.ticks - (before.get(key)?.ticks ?? 0);
    const busy = ticks / kTicksPerSecond / seconds;
    total[now.label] = (total[now.label] ?? 0) + busy;
    const kind = `${now.label}/${now.kind}`;
    byKind[kind] = (byKind[kind] ?? 0) + busy;
  }
  return {total, byKind};
}
