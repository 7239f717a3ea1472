# Builds the evaluator's own copy of Duktape from the sources Debian ships (duktape-dev).
# The distribution's libduktape.so lacks the execution time-out hook, so the amalgamated source
# is copied into the build tree with a few hooks added:
#  - duk_config.h includes duk_overrides.h (time-out, native stack check, recursion limits);
#  - property reads, writes, deletes and "in" tests, and regular-expression steps, ask the
#    time-out hook too, so loops inside built-ins (a join over a huge sparse array) stop as well;
#  - converting a text to a number tries a fast exact path for plain decimals first: equations
#    receive every value as text, and Duktape's general parser dominates a run otherwise.
# Nothing of Duktape itself is kept in the repository.

set(ORVALIS_DUKTAPE_SOURCE_DIR /usr/share/duktape CACHE PATH "Folder with Duktape's duktape.c and duk_config.h")

function(_equatron_patch text_var anchor addition)
    string(FIND "${${text_var}}" "${anchor}" pos)
    if(pos EQUAL -1)
        message(FATAL_ERROR "Unexpected Duktape source in ${ORVALIS_DUKTAPE_SOURCE_DIR}: missing '${anchor}'")
    endif()
    string(REPLACE "${anchor}" "${anchor}${addition}" patched "${${text_var}}")
    set(${text_var} "${patched}" PARENT_SCOPE)
endfunction()

function(equatron_prepare_duktape out_dir)
    set(src ${ORVALIS_DUKTAPE_SOURCE_DIR})
    foreach(f duktape.c duktape.h duk_config.h)
        if(NOT EXISTS ${src}/${f})
            message(FATAL_ERROR "Duktape source ${src}/${f} not found (install duktape-dev)")
        endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${src}/duktape.c ${src}/duk_config.h ${CMAKE_CURRENT_LIST_DIR}/duktape/PrepareDuktape.cmake)
    file(MAKE_DIRECTORY ${out_dir})

    file(READ ${src}/duk_config.h cfg)
    _equatron_patch(cfg "/* __OVERRIDE_DEFINES__ */" "\n#include \"duk_overrides.h\"\n")
    file(WRITE ${out_dir}/duk_config.h.tmp "${cfg}")
    file(COPY_FILE ${out_dir}/duk_config.h.tmp ${out_dir}/duk_config.h ONLY_IF_DIFFERENT)
    file(COPY_FILE ${src}/duktape.h ${out_dir}/duktape.h ONLY_IF_DIFFERENT)

    file(READ ${src}/duktape.c code)
    set(check "\n\tif (DUK_UNLIKELY(equatron_duk_native_check(thr->heap->heap_udata))) {\n\t\tDUK_ERROR_RANGE(thr, \"execution timeout\");\n\t}\n")
    _equatron_patch(code "DUK_INTERNAL duk_bool_t duk_hobject_getprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {" "${check}")
    _equatron_patch(code "DUK_INTERNAL duk_bool_t duk_hobject_hasprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {" "${check}")
    _equatron_patch(code "duk_hobject_putprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key, duk_tval *tv_val, duk_bool_t throw_flag) {" "${check}")
    _equatron_patch(code "DUK_INTERNAL duk_bool_t duk_hobject_delprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key, duk_bool_t throw_flag) {" "${check}")
    _equatron_patch(code "\t\tre_ctx->steps_count++;\n"
        "\t\tif (DUK_UNLIKELY(equatron_duk_native_check(re_ctx->thr->heap->heap_udata))) {\n\t\t\tDUK_ERROR_RANGE(re_ctx->thr, \"execution timeout\");\n\t\t}\n")
    _equatron_patch(code "DUK_LOCAL duk_double_t duk__tonumber_string_raw(duk_hthread *thr) {\n\tduk_small_uint_t s2n_flags;\n\tduk_double_t d;\n"
        "\t{\n\t\tduk_hstring *eq_h = duk_get_hstring(thr, -1);\n\t\tif (eq_h != NULL && equatron_duk_parse_decimal((const char *) DUK_HSTRING_GET_DATA(eq_h), (unsigned long) DUK_HSTRING_GET_BYTELEN(eq_h), &d)) {\n\t\t\tduk_pop_unsafe(thr);\n\t\t\treturn d;\n\t\t}\n\t}\n")
    # Reads the global object's entry part directly: the per-run clean-up would otherwise
    # enumerate every built-in global after every run.
    string(APPEND code [=[

int equatron_duk_global_additions(struct duk_hthread *thr, unsigned long baseline, void *prototype) {
	duk_hobject *g = thr->builtins[DUK_BIDX_GLOBAL];
	duk_uint_fast32_t i, n;
	int added = 0;
	if (baseline == 0) {
		duk_hobject_compact_props(thr, g);
	}
	if (!DUK_HOBJECT_HAS_EXTENSIBLE(g) || DUK_HOBJECT_GET_ASIZE(g) != 0 ||
	    (prototype != NULL && (void *) DUK_HOBJECT_GET_PROTOTYPE(thr->heap, g) != prototype)) {
		return -1;
	}
	n = DUK_HOBJECT_GET_ENEXT(g);
	if (n < baseline) {
		return -1;
	}
	for (i = baseline; i < n; i++) {
		duk_hstring *k = DUK_HOBJECT_E_GET_KEY(thr->heap, g, i);
		if (k == NULL) {
			continue;
		}
		duk_require_stack(thr, 1);
		duk_push_hstring(thr, k);
		added++;
	}
	return added;
}
]=])
    file(WRITE ${out_dir}/duktape.c.tmp "${code}")
    file(COPY_FILE ${out_dir}/duktape.c.tmp ${out_dir}/duktape.c ONLY_IF_DIFFERENT)
    file(REMOVE ${out_dir}/duktape.c.tmp ${out_dir}/duk_config.h.tmp)
endfunction()
