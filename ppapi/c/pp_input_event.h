/* An input event record as the browser sends it to an instance: type, time
 * stamp and a 64-byte payload whose meaning depends on the type. */
#ifndef PPAPI_C_PP_INPUT_EVENT_H_
#define PPAPI_C_PP_INPUT_EVENT_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_macros.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/pp_time.h"

typedef enum {
  PP_INPUTEVENT_TYPE_UNDEFINED = -1,
  PP_INPUTEVENT_TYPE_MOUSEDOWN = 0,
  PP_INPUTEVENT_TYPE_MOUSEUP = 1,
  PP_INPUTEVENT_TYPE_MOUSEMOVE = 2,
  PP_INPUTEVENT_TYPE_MOUSEENTER = 3,
  PP_INPUTEVENT_TYPE_MOUSELEAVE = 4,
  PP_INPUTEVENT_TYPE_MOUSEWHEEL = 5,
  PP_INPUTEVENT_TYPE_RAWKEYDOWN = 6,
  PP_INPUTEVENT_TYPE_KEYDOWN = 7,
  PP_INPUTEVENT_TYPE_KEYUP = 8,
  PP_INPUTEVENT_TYPE_CHAR = 9
} PP_InputEvent_Type;
PP_COMPILE_ASSERT_SIZE_IN_BYTES(PP_InputEvent_Type, 4);

struct PP_InputEvent_Key {
  uint32_t modifier;
  uint32_t key_code;
};

struct PP_InputEvent_Character {
  uint32_t modifier;
  /* The character as UTF-8, NUL-terminated. */
  char text[5];
};

struct PP_InputEvent_Mouse {
  uint32_t modifier;
  int32_t button;
  float x;
  float y;
  int32_t click_count;
};

struct PP_InputEvent_Wheel {
  uint32_t modifier;
  float delta_x;
  float delta_y;
  float wheel_ticks_x;
  float wheel_ticks_y;
  PP_Bool scroll_by_page;
};

struct PP_InputEvent {
  PP_InputEvent_Type type;
  int32_t padding;
  PP_TimeTicks time_stamp;
  union {
    struct PP_InputEvent_Key key;
    struct PP_InputEvent_Character character;
    struct PP_InputEvent_Mouse mouse;
    struct PP_InputEvent_Wheel wheel;
    char padding[64];
  } u;
};
PP_COMPILE_ASSERT_STRUCT_SIZE_IN_BYTES(PP_InputEvent, 80);

#endif /* PPAPI_C_PP_INPUT_EVENT_H_ */
