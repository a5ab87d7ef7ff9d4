// hello: the smallest useful Vesk module. Page script gets one object:
//
//   greet(name)        "Hello, <name>!"; every greeting adds one to count
//   count              a number property, readable and writable
//   setColor(r, g, b)  fills the view with that colour (each 0 to 255);
//                      answers true
//   keys               how many keys were pressed in the view (read only)
//   focused            whether the view has the keyboard focus (read only)
//   crash()            writes through a null pointer: the module dies of
//                      SIGSEGV (for trying out crash reports and debuggers)
//
// A click (the left button) in the view inverts its colour.
//
// Anything else, or arguments of the wrong kind, raise a script exception.
#include <cstdint>
#include <string>
#include <vector>

#include "ppapi/c/pp_errors.h"
#include "ppapi/c/pp_input_event.h"
#include "ppapi/c/ppb_image_data.h"
#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/graphics_2d.h"
#include "ppapi/cpp/image_data.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/point.h"
#include "ppapi/cpp/rect.h"
#include "ppapi/cpp/scriptable_object.h"
#include "ppapi/cpp/var.h"

namespace hello {

// Read through a volatile, so that the compiler can neither see the null
// nor drop the store.
int* volatile null_target = nullptr;

// Dies of SIGSEGV. Out of line, so that the crash report shows it as a
// frame of its own, with its name.
__attribute__((noinline)) void Crash() { *null_target = 1; }

// One embedding of the module in a page: its counter, its colour and the
// 2D context that shows the colour.
class HelloInstance : public pp::Instance {
 public:
  explicit HelloInstance(PP_Instance instance) : pp::Instance(instance) {}

  // The live instance for |instance|, or null once the page has dropped it.
  static HelloInstance* Find(PP_Instance instance) {
    pp::Module* module = pp::Module::Get();
    if (module == nullptr) return nullptr;
    return static_cast<HelloInstance*>(module->InstanceForPPInstance(instance));
  }

  pp::Var GetInstanceObject() override;

  // A new view size: a context of that size, bound to the instance, showing
  // the current colour (once the old context's flush, if one is on its way,
  // has completed).
  void DidChangeView(const pp::Rect& position, const pp::Rect&) override {
    if (position.size() == context_.size()) return;
    context_ = pp::Graphics2D(this, position.size(), false);
    if (!BindGraphics(context_)) return;
    Draw();
  }

  // Input in the view. Answering true tells the page the event was used,
  // so that it prevents the event's default action.
  bool HandleInputEvent(const PP_InputEvent& event) override {
    switch (event.type) {
      case PP_INPUTEVENT_TYPE_MOUSEDOWN:
        if (event.u.mouse.button != PP_INPUTEVENT_MOUSEBUTTON_LEFT) {
          return false;
        }
        SetColor(color_ ^ 0x00ffffff);
        return true;
      case PP_INPUTEVENT_TYPE_KEYDOWN:
        ++keys_;
        return true;
      default:
        return false;
    }
  }
  void DidChangeFocus(bool has_focus) override { focused_ = has_focus; }

  std::string Greet(const std::string& name) {
    ++count_;
    return "Hello, " + name + "!";
  }
  int32_t count() const { return count_; }
  void set_count(int32_t count) { count_ = count; }
  int32_t keys() const { return keys_; }
  bool focused() const { return focused_; }

  // |argb| is 0xAARRGGBB.
  void SetColor(uint32_t argb) {
    color_ = argb;
    Draw();
  }

 private:
  // Fills an image of the view's size with the colour, paints it into the
  // context and flushes. One flush at a time: a colour set while a flush is
  // on its way is drawn when that flush completes.
  void Draw() {
    if (context_.is_null()) return;
    if (flush_pending_) {
      redraw_ = true;
      return;
    }
    pp::ImageData image(this, PP_IMAGEDATAFORMAT_BGRA_PREMUL, context_.size(),
                        false);
    if (image.is_null()) return;
    for (int y = 0; y < image.size().height(); ++y) {
      uint32_t* row = image.GetAddr32(pp::Point(0, y));
      for (int x = 0; x < image.size().width(); ++x) row[x] = color_;
    }
    context_.PaintImageData(image, pp::Point(0, 0));
    // The callback gets the instance's handle, not a pointer: the instance
    // may be gone by the time the flush completes.
    void* handle =
        reinterpret_cast<void*>(static_cast<uintptr_t>(pp_instance()));
    int32_t result = context_.Flush(pp::CompletionCallback(&FlushDone, handle));
    flush_pending_ = result == PP_OK_COMPLETIONPENDING;
  }

  // Runs on the main thread once the frame is on screen.
  static void FlushDone(void* handle, int32_t) {
    HelloInstance* instance =
        Find(static_cast<PP_Instance>(reinterpret_cast<uintptr_t>(handle)));
    if (instance == nullptr) return;
    instance->flush_pending_ = false;
    if (instance->redraw_) {
      instance->redraw_ = false;
      instance->Draw();
    }
  }

  int32_t count_ = 0;
  int32_t keys_ = 0;
  bool focused_ = false;
  uint32_t color_ = 0xff000000;  // opaque black
  pp::Graphics2D context_;
  bool flush_pending_ = false;
  bool redraw_ = false;
};

// The object page script sees. It may outlive its instance, so it keeps the
// instance's handle and looks the instance up on every use.
class HelloObject : public pp::deprecated::ScriptableObject {
 public:
  explicit HelloObject(PP_Instance instance) : instance_(instance) {}

  bool HasMethod(const pp::Var& name, pp::Var*) override {
    return Text(name) == "greet" || Text(name) == "setColor" ||
           Text(name) == "crash";
  }
  bool HasProperty(const pp::Var& name, pp::Var*) override {
    return Text(name) == "count" || Text(name) == "keys" ||
           Text(name) == "focused";
  }

  pp::Var GetProperty(const pp::Var& name, pp::Var* exception) override {
    HelloInstance* instance = Live(exception);
    if (instance == nullptr) return pp::Var();
    if (Text(name) == "count") return pp::Var(instance->count());
    if (Text(name) == "keys") return pp::Var(instance->keys());
    if (Text(name) == "focused") return pp::Var(instance->focused());
    return ScriptableObject::GetProperty(name, exception);
  }

  void SetProperty(const pp::Var& name, const pp::Var& value,
                   pp::Var* exception) override {
    HelloInstance* instance = Live(exception);
    if (instance == nullptr) return;
    if (Text(name) != "count") {
      return ScriptableObject::SetProperty(name, value, exception);
    }
    if (!value.IsNumber()) {
      *exception = pp::Var("count must be a number");
      return;
    }
    instance->set_count(value.AsInt());
  }

  pp::Var Call(const pp::Var& name, const std::vector<pp::Var>& args,
               pp::Var* exception) override {
    HelloInstance* instance = Live(exception);
    if (instance == nullptr) return pp::Var();
    if (Text(name) == "greet") {
      if (args.size() != 1 || !args[0].IsString()) {
        *exception = pp::Var("greet wants one string");
        return pp::Var();
      }
      return pp::Var(instance->Greet(args[0].AsString()));
    }
    if (Text(name) == "setColor") {
      uint32_t argb = 0xff000000;
      bool valid = args.size() == 3;
      for (size_t i = 0; valid && i < 3; ++i) {
        double channel = args[i].IsNumber() ? args[i].AsDouble() : -1.0;
        valid = channel >= 0.0 && channel <= 255.0;  // false for NaN too
        if (valid) argb |= static_cast<uint32_t>(channel) << (16 - 8 * i);
      }
      if (!valid) {
        *exception = pp::Var("setColor wants three numbers from 0 to 255");
        return pp::Var();
      }
      instance->SetColor(argb);
      return pp::Var(true);
    }
    if (Text(name) == "crash") {
      Crash();
      return pp::Var();
    }
    return ScriptableObject::Call(name, args, exception);
  }

 private:
  static std::string Text(const pp::Var& var) {
    return var.IsString() ? var.AsString() : std::string();
  }
  HelloInstance* Live(pp::Var* exception) {
    HelloInstance* instance = HelloInstance::Find(instance_);
    if (instance == nullptr) *exception = pp::Var("the instance is gone");
    return instance;
  }

  const PP_Instance instance_;
};

pp::Var HelloInstance::GetInstanceObject() {
  // The var machinery owns the object from here on.
  return pp::Var(this, new HelloObject(pp_instance()));
}

class HelloModule : public pp::Module {
 public:
  pp::Instance* CreateInstance(PP_Instance instance) override {
    return new HelloInstance(instance);
  }
};

}  // namespace hello

namespace pp {

// Called once, when the browser initialises the module.
Module* CreateModule() { return new hello::HelloModule(); }

}  // namespace pp
