// The page's form of an input event: the JSON object the page library sends
// for each mouse, wheel and keyboard event in the view, read into a
// PageInputEvent (whose fields it names, in the page's spelling):
//
//   {"type": "mousedown", "modifiers": 1, "button": 0, "clickCount": 1,
//    "x": 10.5, "y": 20}
//   {"type": "wheel", "deltaX": 0, "deltaY": -120, "ticksX": 0,
//    "ticksY": -1.2, "byPage": false}
//   {"type": "keydown", "keyCode": 65, "modifiers": 2}
//   {"type": "char", "text": "a"}
//
// "type" is required; every other member is optional (its default as in
// PageInputEvent), and each must have its JSON type: numbers, "byPage" a
// boolean, "text" and "type" strings. Any other member is refused, so a
// misspelt one cannot pass unnoticed. The values themselves are checked
// when the event is built (BuildInputRecord, InputQueue::Post).
#ifndef HOST_INPUT_PAGE_INPUT_JSON_H_
#define HOST_INPUT_PAGE_INPUT_JSON_H_

#include <nlohmann/json.hpp>
#include <string>

#include "host/input/page_input_event.h"

namespace vesk_host {

// Reads |json| into |event|. False with |error| set to one sentence naming
// the member when |json| is not such an object.
bool PageInputEventFromJson(const nlohmann::json& json, PageInputEvent* event,
                            std::string* error);

}  // namespace vesk_host

#endif  // HOST_INPUT_PAGE_INPUT_JSON_H_
