/* Settings appended to Duktape's generated configuration when the evaluator builds its own copy
 * of the engine. Equations are small, so the recursion limits are far below Duktape's defaults:
 * this keeps a hostile equation from exhausting the native stack of whatever thread runs it. */

#if defined(__cplusplus)
extern "C" {
#endif
/* Both return non-zero once the running equation has used up its time; see script_guard.cpp. */
int equatron_duk_timed_out(void* udata);
int equatron_duk_native_check(void* udata);
/* Non-zero when the native stack of the calling thread is nearly used up. */
int equatron_duk_stack_low(void);
/* Fast, exact conversion of a plain decimal text to a number; 0 when the text is not plain. */
int equatron_duk_parse_decimal(const char* text, unsigned long length, double* out);
/* The global object's own entries after the first `baseline` ones: pushes each key on the value
 * stack and returns how many; -1 when the global object was locked, re-parented or given an
 * array part. With baseline 0 it also compacts the object first (see script_engine.cpp). */
struct duk_hthread;
int equatron_duk_global_additions(struct duk_hthread* thr, unsigned long baseline, void* prototype);
#if defined(__cplusplus)
}
#endif

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) equatron_duk_timed_out(udata)
#define DUK_USE_NATIVE_STACK_CHECK() equatron_duk_stack_low()

#undef DUK_USE_COMPILER_RECLIMIT
#define DUK_USE_COMPILER_RECLIMIT 400
#undef DUK_USE_NATIVE_CALL_RECLIMIT
#define DUK_USE_NATIVE_CALL_RECLIMIT 200
#undef DUK_USE_REGEXP_COMPILER_RECLIMIT
#define DUK_USE_REGEXP_COMPILER_RECLIMIT 1000
#undef DUK_USE_REGEXP_EXECUTOR_RECLIMIT
#define DUK_USE_REGEXP_EXECUTOR_RECLIMIT 1000
#undef DUK_USE_JSON_DEC_RECLIMIT
#define DUK_USE_JSON_DEC_RECLIMIT 200
#undef DUK_USE_JSON_ENC_RECLIMIT
#define DUK_USE_JSON_ENC_RECLIMIT 200
