set(OXV_AREA_ORDER low high)
