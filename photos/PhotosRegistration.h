#pragma once
// Joins the photo screens to the app: the album list's cell class.
void registerPhotosClasses();
