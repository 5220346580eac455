#pragma once
// The test side's message-service frames: the shared wire library (encode, decode, XXTEA, zlib), written from the
// byte layout alone so that a mistake in the client cannot hide behind the same mistake here.
#include "sandbox/wire/WireCodec.h"
