#pragma once
#include <string>

class ofShader;

// What GL said about the shader's last build: the compile log of every
// attached stage that did not compile, then the program's link log. Empty
// when there is no program or GL said nothing.
std::string ofShaderGetLog(const ofShader& shader);
