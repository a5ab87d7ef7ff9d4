// The page library's input: mouse, wheel and keyboard events in an
// embed's view and its keyboard focus, sent to the host as `input` and
// `focus` messages (mixed into vesk.js's Embed). The host answers each
// with whether the module handled it; as the answer comes after the event
// has run its course, the embed remembers, per kind of event, whether the
// module handled the latest one of that kind, and prevents the default
// action of the next ones of that kind at once (host/web/PROTOCOL.md,
// "Input"). Kinds: a press or release of each button, the wheel, the
// press and the release of each key code, and characters.

// PP_InputEvent_Modifier bits.
const kShift = 1;
const kControl = 2;
const kAlt = 4;
const kMeta = 8;
const kKeypad = 16;
const kAutoRepeat = 32;
// The pointer's `buttons` bits (left 1, right 2, middle 4) as modifiers
// (left 64, middle 128, right 256).
const kButtonModifiers = [[1, 64], [4, 128], [2, 256]];
// The pointer's `buttons` bit of each button (left 0, middle 1, right 2).
const kButtonBits = [1, 4, 2];
// A key pressed in the keypad (KeyboardEvent.location).
const kKeypadLocation = 3;
// Tab moves the focus on: its press is never prevented.
const kTabKeyCode = 9;
// Unanswered events remembered (their kinds, for the answers); past this
// the oldest are forgotten.
const kMaxUnanswered = 1024;
// A second press within this time and distance (CSS pixels) counts as a
// double click where the browser's event does not count clicks.
const kMultiClickMs = 500;
const kMultiClickDistance = 4;
// A wheel's line and page deltas in pixels, and the pixels of one notch.
const kWheelLinePixels = 40;
const kWheelTickPixels = 100;
// The host's bounds on wheel deltas and ticks (ppapi/wire).
const kMaxWheelDelta = 1000000;
const kMaxWheelTicks = 10000;

function clamp(value, limit) {
  return Math.max(-limit, Math.min(limit, value));
}

function modifiersOf(event) {
  let bits = (event.shiftKey ? kShift : 0) | (event.ctrlKey ? kControl : 0) |
    (event.altKey ? kAlt : 0) | (event.metaKey ? kMeta : 0);
  if (typeof event.buttons === "number") {
    for (const [button, bit] of kButtonModifiers) {
      if (event.buttons & button) bits |= bit;
    }
  }
  return bits;
}

// The button a move carries: the first held down, or -1.
function heldButton(buttons) {
  for (let button = 0; button < kButtonBits.length; button++) {
    if (buttons & kButtonBits[button]) return button;
  }
  return -1;
}

// The character a key press types, or null (a key of no text, or one
// pressed with control or meta, which commands rather than types).
function typedText(event) {
  if (event.ctrlKey || event.metaKey) return null;
  if (event.key === "Enter") return "\r";
  const characters = [...event.key];
  return characters.length === 1 ? event.key : null;
}

export class EmbedInput {
  _initInput() {
    // Events sent, answers received, and of those handled or refused.
    this.inputSent = 0;
    this.inputAnswered = 0;
    this.inputHandled = 0;
    this.inputRefused = 0;
    this._nextInputId = 1;
    this._unanswered = new Map();   // id -> kind
    this._handledKinds = new Map(); // kind -> the latest answer
    this._pendingMove = null;       // the move waiting for a frame
    this._moveFrame = 0;
    this._lastPress = null;         // {time, x, y, button, count}
    const canvas = this.canvas;
    if (!canvas.hasAttribute("tabindex")) canvas.tabIndex = 0;
    const listen = (type, handler, options) => {
      const bound = (event) => {
        try {
          handler.call(this, event);
        } catch (e) {
          console.error(e);
        }
      };
      canvas.addEventListener(type, bound, options);
      this._inputListeners.push([type, bound, options]);
    };
    this._inputListeners = [];
    listen("pointerdown", this._onPointerDown);
    listen("pointerup", this._onPointerUp);
    listen("pointermove", this._onPointerMove);
    listen("pointerenter", (e) => this._onPointerCrossing("mouseenter", e));
    listen("pointerleave", (e) => this._onPointerCrossing("mouseleave", e));
    listen("wheel", this._onWheel, {passive: false});
    listen("contextmenu", (e) => this._preventIfHandled(e, "mousedown:2"));
    listen("keydown", this._onKeyDown);
    listen("keyup", this._onKeyUp);
    listen("focus", () => this._sendFocus(true));
    listen("blur", () => this._sendFocus(false));
  }

  _closeInput() {
    for (const [type, bound, options] of this._inputListeners) {
      this.canvas.removeEventListener(type, bound, options);
    }
    this._inputListeners = [];
    if (this._moveFrame !== 0) cancelAnimationFrame(this._moveFrame);
    this._moveFrame = 0;
    this._pendingMove = null;
  }

  // A module (new or restarted) runs: what the module before handled no
  // longer counts, and a view that has the focus says so.
  _inputStarted() {
    this._unanswered.clear();
    this._handledKinds.clear();
    if (document.activeElement === this.canvas) this._sendFocus(true);
  }

  // The host's answer to the events |firstId| (if given) to |id|.
  _onInputAnswer(message) {
    if (!Number.isSafeInteger(message.id)) return;
    const last = message.id;
    const first = Number.isSafeInteger(message.firstId) ?
      message.firstId : last;
    const handled = message.handled === true;
    const counts = message.refused !== true && message.dropped !== true;
    for (const [id, kind] of this._unanswered) {
      if (id > last) break;
      if (id < first) continue;
      this._unanswered.delete(id);
      if (counts) this._handledKinds.set(kind, handled);
    }
    this.inputAnswered++;
    if (handled) this.inputHandled++;
    if (message.refused === true) this.inputRefused++;
  }

  // Sends |event| (the host's JSON form) as an event of |kind|.
  _sendInput(kind, event) {
    this._sendWithId(kind, {op: "input", event});
  }

  _sendFocus(focused) {
    this._flushMove();
    this._sendWithId("focus", {op: "focus", focused});
  }

  _sendWithId(kind, fields) {
    if (!this.running || this.closed || !this._connection) return;
    const id = this._nextInputId++;
    try {
      this._connection.send({...fields, embed: this._id, id});
    } catch (e) {
      return;  // the exit report follows
    }
    this.inputSent++;
    this._unanswered.set(id, kind);
    if (this._unanswered.size > kMaxUnanswered) {
      this._unanswered.delete(this._unanswered.keys().next().value);
    }
  }

  _preventIfHandled(event, kind) {
    if (this._handledKinds.get(kind) === true) event.preventDefault();
  }

  // The event's point in view pixels (device pixels by default, CSS
  // pixels with `resolution: "css"`), from the view's top left corner.
  _viewPoint(event) {
    const canvas = this.canvas;
    const rect = canvas.getBoundingClientRect();
    const scaleX = canvas.clientWidth > 0 ?
      this._viewSize.width / canvas.clientWidth : 1;
    const scaleY = canvas.clientHeight > 0 ?
      this._viewSize.height / canvas.clientHeight : 1;
    return {
      x: (event.clientX - rect.left - canvas.clientLeft) * scaleX,
      y: (event.clientY - rect.top - canvas.clientTop) * scaleY,
    };
  }

  // The click count of a press: the browser's where it counts them, else
  // counted here.
  _clickCount(event) {
    const now = performance.now();
    const last = this._lastPress;
    let count = 1;
    if (last !== null && last.button === event.button &&
        now - last.time < kMultiClickMs &&
        Math.abs(event.clientX - last.x) <= kMultiClickDistance &&
        Math.abs(event.clientY - last.y) <= kMultiClickDistance) {
      count = last.count + 1;
    }
    this._lastPress = {time: now, x: event.clientX, y: event.clientY,
                       button: event.button, count};
    return event.detail > 0 ? event.detail : count;
  }

  _mouseEvent(type, event, button, clickCount) {
    const point = this._viewPoint(event);
    return {type, modifiers: modifiersOf(event), button, clickCount,
            x: point.x, y: point.y};
  }

  _onPointerDown(event) {
    if (event.button < 0 || event.button > 2) return;
    this._flushMove();
    // The view takes the focus on a press whatever its default action.
    if (document.activeElement !== this.canvas) {
      this.canvas.focus({preventScroll: true});
    }
    try {
      this.canvas.setPointerCapture(event.pointerId);
    } catch (e) { /* the pointer is gone */ }
    const kind = `mousedown:${event.button}`;
    this._preventIfHandled(event, kind);
    this._sendInput(kind, this._mouseEvent(
      "mousedown", event, event.button, this._clickCount(event)));
  }

  _onPointerUp(event) {
    if (event.button < 0 || event.button > 2) return;
    this._flushMove();
    const kind = `mouseup:${event.button}`;
    this._preventIfHandled(event, kind);
    const count = this._lastPress !== null ? this._lastPress.count : 1;
    this._sendInput(kind, this._mouseEvent(
      "mouseup", event, event.button, event.detail > 0 ? event.detail : count));
  }

  // Moves go out at most once an animation frame: the latest of them.
  _onPointerMove(event) {
    this._pendingMove = this._mouseEvent(
      "mousemove", event, heldButton(event.buttons), 0);
    if (this._moveFrame === 0) {
      this._moveFrame = requestAnimationFrame(() => {
        this._moveFrame = 0;
        this._flushMove();
      });
    }
  }

  // Sends the waiting move now: events after it must not overtake it.
  _flushMove() {
    const move = this._pendingMove;
    if (move === null) return;
    this._pendingMove = null;
    this._sendInput("mousemove", move);
  }

  _onPointerCrossing(type, event) {
    this._flushMove();
    this._sendInput(type, this._mouseEvent(
      type, event, heldButton(event.buttons), 0));
  }

  // The page's wheel turned the other way round: positive deltas scroll
  // the view's content up and left.
  _onWheel(event) {
    this._flushMove();
    const byPage = event.deltaMode === WheelEvent.DOM_DELTA_PAGE;
    const unit = event.deltaMode === WheelEvent.DOM_DELTA_LINE ?
      kWheelLinePixels : 1;
    const deltaX = clamp(-event.deltaX * unit, kMaxWheelDelta);
    const deltaY = clamp(-event.deltaY * unit, kMaxWheelDelta);
    const perTick = byPage ? 1 : kWheelTickPixels;
    this._preventIfHandled(event, "wheel");
    this._sendInput("wheel", {
      type: "wheel", modifiers: modifiersOf(event), deltaX, deltaY,
      ticksX: clamp(deltaX / perTick, kMaxWheelTicks),
      ticksY: clamp(deltaY / perTick, kMaxWheelTicks), byPage,
    });
  }

  _keyModifiers(event) {
    return modifiersOf(event) |
      (event.location === kKeypadLocation ? kKeypad : 0) |
      (event.repeat ? kAutoRepeat : 0);
  }

  // A key press: `keydown` with the page's key code, then `char` with the
  // character it types, if any (the page library sends no `rawkeydown`).
  // Its default action (scrolling, say) is prevented when the module
  // handled the last press of that key, or the last character typed; Tab
  // never is, so that the keyboard can always leave the view.
  _onKeyDown(event) {
    if (event.isComposing || event.keyCode < 1 || event.keyCode > 255) {
      return;
    }
    this._flushMove();
    const kind = `keydown:${event.keyCode}`;
    const text = typedText(event);
    if (event.keyCode !== kTabKeyCode) {
      this._preventIfHandled(event, kind);
      if (text !== null) this._preventIfHandled(event, "char");
    }
    const modifiers = this._keyModifiers(event);
    this._sendInput(kind, {type: "keydown", modifiers,
                           keyCode: event.keyCode});
    if (text !== null) {
      this._sendInput("char", {type: "char", modifiers, text});
    }
  }

  _onKeyUp(event) {
    if (event.isComposing || event.keyCode < 1 || event.keyCode > 255) {
      return;
    }
    this._flushMove();
    const kind = `keyup:${event.keyCode}`;
    this._preventIfHandled(event, kind);
    this._sendInput(kind, {type: "keyup", modifiers: this._keyModifiers(event),
                           keyCode: event.keyCode});
  }
}
