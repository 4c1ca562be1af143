/* results.h - the selectors of ENTRYPOINT1 and the result codes the module
 * leaves in the host's result word. C and C++. */
#ifndef ZUZEZAVU_RESULTS_H
#define ZUZEZAVU_RESULTS_H

/* Selectors of ENTRYPOINT1. */
enum {
    SEL_ABOUT = 0,
    SEL_READ_PREPARE = 1,
    SEL_READ_START = 2,
    SEL_READ_CONTINUE = 3,
    SEL_READ_FINISH = 4,
    SEL_LAST = 16 /* 5 to 16 are known but unsupported */
};

/* Result codes (16-bit signed). */
enum {
    RESULT_OK = 0,
    RESULT_CANCEL = 1,
    ERR_NO_MEMORY = -108,
    ERR_BAD_PARAMETERS = -30500,
    ERR_CANNOT_READ = -30501
};

#endif
