// Text helpers the test peers share: header names and values, and the WebSocket handshake's answer.
#pragma once

#include <string>

std::string Lower(std::string text);
// Without leading and trailing blanks and tabs.
std::string Trim(const std::string& text);
std::string Base64(const std::string& bytes);
// The Sec-WebSocket-Accept value a server answers to a Sec-WebSocket-Key.
std::string WebSocketAccept(const std::string& key);
