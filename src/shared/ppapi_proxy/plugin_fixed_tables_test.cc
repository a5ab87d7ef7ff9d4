// The fixed tables (buffer, 3D): each answers its failure value and sends
// nothing to the browser.
#include <doctest/doctest.h>

#include "ppapi/c/pp_errors.h"
#include "src/shared/ppapi_proxy/plugin_buffer.h"
#include "src/shared/ppapi_proxy/plugin_graphics_3d.h"

using namespace ppapi_proxy;  // NOLINT: test of many small tables

TEST_CASE("buffer and 3D tables give their fixed answers") {
  const PPB_Buffer_Dev* buffer = PluginBuffer::GetInterface();
  CHECK(buffer->Create(1, 100) == 0);
  CHECK(buffer->IsBuffer(200) == PP_FALSE);
  uint32_t size = 55;
  CHECK(buffer->Describe(200, &size) == PP_FALSE);
  CHECK(size == 55);
  CHECK(buffer->Map(200) == nullptr);
  buffer->Unmap(200);
  const PPB_Graphics3D_Dev* graphics = PluginGraphics3D::GetInterface();
  for (int i = 0; i < 2; ++i) {
    CHECK(graphics->GetConfigs(nullptr, 0, nullptr) == PP_ERROR_FAILED);
    CHECK(graphics->GetConfigAttribs(0, nullptr) == PP_ERROR_FAILED);
    const PP_Var var = graphics->GetString(1);
    CHECK(var.type == PP_VARTYPE_UNDEFINED);
    CHECK(var.padding == 0);
    CHECK(var.value.as_id == 0);
  }
}
