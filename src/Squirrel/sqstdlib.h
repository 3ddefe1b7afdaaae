// Standard library of the in-house Squirrel engine: blob, io, math, system and string libraries
// and the aux error handlers. Each register function expects the table that receives the
// library's globals on top of the stack and leaves the stack as it found it.
#pragma once

#include <Squirrel/squirrel.h>

/* blob */
SQUIRREL_API SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);
SQUIRREL_API SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr);
SQUIRREL_API SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx);
// Pushes a new blob of `size` zero bytes; returns its payload, or null on failure.
SQUIRREL_API SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size);

/* io: an SQFILE is a C stdio FILE* */
typedef void* SQFILE;
SQUIRREL_API SQRESULT sqstd_register_iolib(HSQUIRRELVM v);
SQUIRREL_API SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool owns);
SQUIRREL_API SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file);
SQUIRREL_API SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror);
SQUIRREL_API SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror);
SQUIRREL_API SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename);

/* math */
SQUIRREL_API SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);

/* system */
SQUIRREL_API SQRESULT sqstd_register_systemlib(HSQUIRRELVM v);

/* string */
SQUIRREL_API SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);
// Formats like format(); the result lives in the VM's scratchpad until its next use.
SQUIRREL_API SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen,
                                   SQChar** output);

/* regular expressions */
typedef struct SQRex SQRex;
typedef struct tagSQRexMatch
{
    const SQChar* begin; // null when the sub-expression took no part in the match
    SQInteger len;
} SQRexMatch;
SQUIRREL_API SQRex* sqstd_rex_compile(const SQChar* pattern, const SQChar** error);
SQUIRREL_API void sqstd_rex_free(SQRex* exp);
SQUIRREL_API SQBool sqstd_rex_match(SQRex* exp, const SQChar* text);
SQUIRREL_API SQBool sqstd_rex_search(SQRex* exp, const SQChar* text, const SQChar** out_begin,
                                     const SQChar** out_end);
SQUIRREL_API SQBool sqstd_rex_searchrange(SQRex* exp, const SQChar* text_begin, const SQChar* text_end,
                                          const SQChar** out_begin, const SQChar** out_end);
SQUIRREL_API SQInteger sqstd_rex_getsubexpcount(SQRex* exp);
SQUIRREL_API SQBool sqstd_rex_getsubexp(SQRex* exp, SQInteger n, SQRexMatch* subexp);

/* aux: reports go to the VM's error print function */
// Installs handlers that report uncaught runtime errors with a stack dump, and compile errors
// as "source:line:column: error: description".
SQUIRREL_API void sqstd_seterrorhandlers(HSQUIRRELVM v);
// Dumps the call stack and each level's locals. Meant to be called from a native function: the
// dump starts at that function's caller.
SQUIRREL_API void sqstd_printcallstack(HSQUIRRELVM v);
