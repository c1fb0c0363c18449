/*
 * Every operation does nothing: saved texts are dropped, and a load reports no value, not an empty
 * text.
 */
#include "shell/bridges/WebLocalSaveBridge.h"

void WebLocalSaveBridge::Save(const std::string&, const std::string&) {}

std::optional<std::string> WebLocalSaveBridge::Load(const std::string&) { return std::nullopt; }

void WebLocalSaveBridge::Delete(const std::string&) {}

void WebLocalSaveBridge::DeleteAll(const std::string&) {}
