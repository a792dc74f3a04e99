/* focus.h as an MSVC-style compiler sees it, as C and as C++: nothing but
 * the header, at the highest warning level with warnings as errors. */
#include "focus.h"

#ifdef __cplusplus
static_assert(sizeof(QueryResult) == 5 && sizeof(SysInfo) == 15, "packed records");
#endif

int32_t header_check(DeviceConnection* dev, QueryResult* result) {
  focus_trace_fn trace = 0;
  (void)trace;
  return focus_query_result(dev, result) == FOCUS_OK ? (int32_t)sizeof(SysInfo) : -1;
}
