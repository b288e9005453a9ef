import "Nowhere.js"
