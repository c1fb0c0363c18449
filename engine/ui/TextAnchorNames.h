/*
 * Pairs the nine TextAnchor values with their strings, in a header so that a source file
 * registering an alignment field, as Text.cpp does, can share the table.
 */
#pragma once
// Scene-data names of TextAnchor values ("UpperLeft" ... "LowerRight").

#include "engine/core/TypeRegistry.h"
#include "engine/text/TextAnchor.h"

// The names are fully qualified because the macro is used outside any namespace.
VANTREL_ENUM_NAMES(engine::text::TextAnchor, {engine::text::TextAnchor::UpperLeft, "UpperLeft"},
                   {engine::text::TextAnchor::UpperCenter, "UpperCenter"},
                   {engine::text::TextAnchor::UpperRight, "UpperRight"},
                   {engine::text::TextAnchor::MiddleLeft, "MiddleLeft"},
                   {engine::text::TextAnchor::MiddleCenter, "MiddleCenter"},
                   {engine::text::TextAnchor::MiddleRight, "MiddleRight"},
                   {engine::text::TextAnchor::LowerLeft, "LowerLeft"},
                   {engine::text::TextAnchor::LowerCenter, "LowerCenter"},
                   {engine::text::TextAnchor::LowerRight, "LowerRight"});
