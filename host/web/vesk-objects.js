// The page library's values and objects: script values crossing between
// page script and a module (numbers JSON cannot carry, the module's
// objects, the page's objects), page script's calls on module objects and
// the module's calls on page objects, answered at once. Loaded by vesk.js,
// which mixes EmbedObjects into its embeds; host/web/PROTOCOL.md describes
// the messages.

// The module objects' proxies are the core's (Vesk.ModuleObject), which
// defines Vesk before it loads this file.
const {ModuleObject} = globalThis.Vesk;
const kWindowObjectId = 1;

function encodeNumber(n) {
  if (Number.isNaN(n)) return {double: "NaN"};
  if (n === Infinity) return {double: "Infinity"};
  if (n === -Infinity) return {double: "-Infinity"};
  if (Object.is(n, -0)) return {double: "-0"};
  return n;
}

function decodeDouble(text) {
  switch (text) {
    case "NaN": return NaN;
    case "Infinity": return Infinity;
    case "-Infinity": return -Infinity;
    case "-0": return -0;
  }
  throw new Error(`vesk: bad double value ${JSON.stringify(text)}`);
}

// ---- Page objects the module may use ---------------------------------

// The page objects handed to one embed's module, by id. The module names
// them by these ids; 1 is always `window`. Each handing-over counts, and
// the module's "deallocate" gives one count back.
class PageObjectTable {
  constructor(window) {
    this._window = window;
    this.reset();
  }
  reset() {
    const window = this._window;
    this._byId = new Map([[kWindowObjectId, {object: window, count: 1}]]);
    this._idOf = new Map([[window, kWindowObjectId]]);
    this._nextId = 2;
  }
  idFor(object) {
    let id = this._idOf.get(object);
    if (id === undefined) {
      id = this._nextId++;
      this._idOf.set(object, id);
      this._byId.set(id, {object, count: 0});
    }
    this._byId.get(id).count++;
    return id;
  }
  lookup(id) {
    const entry = this._byId.get(id);
    return entry ? entry.object : undefined;
  }
  release(id) {
    if (id === kWindowObjectId) return;
    const entry = this._byId.get(id);
    if (!entry) return;
    if (--entry.count > 0) return;
    this._byId.delete(id);
    this._idOf.delete(entry.object);
  }
  get size() { return this._byId.size; }
}

// The object side of an embed (mixed into vesk.js's Embed): the module's
// objects page script holds, the page objects the module holds, and the
// messages that carry their calls.
export class EmbedObjects {
  _initObjects() {
    this._seq = 0;
    this._pending = new Map();
    this._objects = new Map();
    this._pageObjects = new PageObjectTable(globalThis);
    // "paint" round trips: the last one, and how many took how long in
    // all (for averages over a stretch of time).
    this.lastPaintRoundTripMs = 0;
    this.paintRoundTrips = 0;
    this.paintRoundTripTotalMs = 0;
  }

  _forgetObjects() {
    this._generation++;
    this._objects.clear();
    this._pageObjects.reset();
    this.object = null;
  }

  _failPending(reason) {
    const pending = this._pending;
    this._pending = new Map();
    for (const request of pending.values()) {
      request.reject(new Error(`vesk: ${reason}`));
    }
  }

  // ---- Values --------------------------------------------------------

  _encode(value) {
    switch (typeof value) {
      case "undefined": return {undefined: true};
      case "boolean": return value;
      case "string": return value;
      case "number": return encodeNumber(value);
      case "object":
      case "function":
        if (value === null) return null;
        if (value instanceof ModuleObject) {
          if (value._embed !== this ||
              value._generation !== this._generation) {
            throw new Error("vesk: a module object can only go back to " +
              "the module process that made it");
          }
          return {object: value._id};
        }
        return {pageObject: this._pageObjects.idFor(value)};
    }
    throw new TypeError(`vesk: a ${typeof value} cannot cross to a module`);
  }

  _decode(value) {
    if (value === null || typeof value !== "object") return value;
    if (value.undefined === true) return undefined;
    if (typeof value.double === "string") return decodeDouble(value.double);
    if (typeof value.object === "string") {
      let proxy = this._objects.get(value.object);
      if (!proxy) {
        proxy = new ModuleObject(this, value.object, this._generation);
        this._objects.set(value.object, proxy);
      }
      return proxy;
    }
    if (typeof value.pageObject === "number") {
      return this._pageObjects.lookup(value.pageObject);
    }
    throw new Error(`vesk: unknown value ${JSON.stringify(value)}`);
  }

  // ---- Page script -> module object ------------------------------------

  _objectRequest(target, action, fields) {
    if (this.closed) {
      return Promise.reject(new Error("vesk: embed closed"));
    }
    if (target._generation !== this._generation || !this.running) {
      return Promise.reject(new Error(
        "vesk: the module process that made this object has ended"));
    }
    const seq = ++this._seq;
    const message = {op: "object", embed: this._id, seq,
                     object: target._id, action};
    try {
      if ("name" in fields) message.name = this._encode(fields.name);
      if ("value" in fields) message.value = this._encode(fields.value);
      if ("args" in fields) {
        message.args = fields.args.map((a) => this._encode(a));
      }
      this._connection.send(message);
    } catch (e) {
      return Promise.reject(e);
    }
    const isPaint = action === "call" && fields.name === "paint";
    const sentAt = performance.now();
    return new Promise((resolve, reject) => {
      this._pending.set(seq, {resolve, reject, isPaint, sentAt});
    });
  }

  _onReply(message) {
    const request = this._pending.get(message.seq);
    if (!request) return;
    this._pending.delete(message.seq);
    if (request.isPaint) {
      const ms = performance.now() - request.sentAt;
      this.lastPaintRoundTripMs = ms;
      this.paintRoundTrips++;
      this.paintRoundTripTotalMs += ms;
    }
    if (typeof message.exception === "string") {
      const error = new Error(message.exception);
      error.moduleException = true;
      request.reject(error);
    } else if (typeof message.failure === "string") {
      request.reject(new Error(`vesk: ${message.failure}`));
    } else if (Array.isArray(message.values)) {
      try {
        request.resolve(message.values.map((v) => this._decode(v)));
      } catch (e) {
        request.reject(e);
      }
    } else {
      try {
        request.resolve(this._decode(message.value));
      } catch (e) {
        request.reject(e);
      }
    }
  }

  // ---- Module -> page objects (answered at once) -----------------------

  _onPageRequest(message) {
    const reply = {op: "pageReply", embed: this._id, seq: message.seq};
    try {
      const result = this._servePageRequest(message);
      if (message.action === "names") {
        reply.values = result;
      } else {
        reply.value = result;
      }
    } catch (e) {
      reply.exception = String(e && e.message !== undefined ? e.message : e);
    }
    try {
      this._connection.send(reply);
    } catch (e) {
      // A reply too large for the socket becomes an exception instead.
      delete reply.value;
      delete reply.values;
      reply.exception = String(e.message);
      this._connection.send(reply);
    }
  }

  _servePageRequest(message) {
    const target = this._pageObjects.lookup(message.object);
    if (message.action === "deallocate") {
      this._pageObjects.release(message.object);
      return {undefined: true};
    }
    if (target === undefined) {
      throw new Error(`no page object ${message.object}`);
    }
    const name = this._decode(message.name);
    const key = typeof name === "number" ? String(name) : name;
    const args = Array.isArray(message.args) ?
      message.args.map((a) => this._decode(a)) : [];
    switch (message.action) {
      case "has":
        return typeof key === "string" && key in Object(target);
      case "hasMethod":
        return typeof key === "string" &&
          typeof Object(target)[key] === "function";
      case "get":
        return this._encode(target[key]);
      case "set":
        target[key] = this._decode(message.value);
        return {undefined: true};
      case "remove":
        if (!delete target[key]) throw new Error(`cannot remove ${key}`);
        return {undefined: true};
      case "names":
        return Object.keys(target).map((k) => this._encode(k));
      case "call": {
        if (name === undefined || name === "") {
          if (typeof target !== "function") {
            throw new Error("the object is not a function");
          }
          return this._encode(target(...args));
        }
        const method = target[key];
        if (typeof method !== "function") {
          throw new Error(`${String(key)} is not a function`);
        }
        return this._encode(method.apply(target, args));
      }
      case "construct":
        if (typeof target !== "function") {
          throw new Error("the object is not a constructor");
        }
        return this._encode(new target(...args));
    }
    throw new Error(`unknown action ${String(message.action)}`);
  }
}
