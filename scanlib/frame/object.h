// Root of the library's exported classes: a virtual destructor, so that a
// host may delete them through the base.
#pragma once

#include "scanlib/vyrtwain_api.h"

class VYRTWAIN_API CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
};
