#pragma once

#include <QByteArray>

// A second pass over a document QJsonDocument already accepted as an object:
// true when every object's keys are unique and every number is an exact
// signed 64-bit integer (Qt's reader accepts both duplicates and fractions).
bool strictJsonTokens(const QByteArray& bytes);
