#pragma once
// The toolkit layer in one include.
#include "toolkit/ofAppRunner.h"
#include "toolkit/ofBaseApp.h"
#include "toolkit/ofEvents.h"
#include "toolkit/ofFileUtils.h"
#include "toolkit/ofGraphics.h"
#include "toolkit/ofLog.h"
#include "toolkit/ofShader.h"
#include "toolkit/ofSoundStream.h"
#include "toolkit/ofTexture.h"
#include "toolkit/ofThread.h"
#include "toolkit/ofUtils.h"
